import './ai-panel.css';
import { mountPage } from '../../runtime/index.js';
import Panel from './Panel.vue';

mountPage(Panel);
