import './specimen.css';
import { mountPage } from '../../../src/runtime/index.js';
import Specimen from './Specimen.vue';

mountPage(Specimen);
