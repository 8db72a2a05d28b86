import { mountPage } from '../../runtime/index.js';
import App from './App.vue';

mountPage(App);
