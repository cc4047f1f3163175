import { BoardScreen, type BoardChrome } from '../board';
import { AppHeader, BottomNav } from './AppChrome';

// The board draws the signed-in frame itself (its header carries the sync status, its bottom
// bar the add button), with the pieces the shell hands it.
const chrome: BoardChrome = { Header: AppHeader, BottomNav };

export function BoardRoute() {
  return <BoardScreen chrome={chrome} />;
}
