import './main.css';
import { mountPage } from '../../runtime/index.js';
import { startPageKeyForwarding } from '../../voice-mark/index.js';
import App from './App.vue';

mountPage(App);
startPageKeyForwarding();
