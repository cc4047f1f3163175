// A task's card on the board: its badges and its check button.
export { TaskCard } from './TaskCard';
export type { DragWiring } from './TaskCard';
