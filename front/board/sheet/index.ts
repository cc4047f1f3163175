// A task's detail sheet: its fields, steps, reminder, history, timer and focus countdown.
export { TaskSheet } from './TaskSheet';
