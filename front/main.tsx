import './style/main.css';
import { hydrateApp } from './shell';

void hydrateApp();
