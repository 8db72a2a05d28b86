import './overlay.css';
import { mountPage } from '../../runtime/index.js';
import Overlay from './Overlay.vue';

mountPage(Overlay);
