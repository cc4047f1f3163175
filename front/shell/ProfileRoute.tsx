import { ProfileScreen } from '../profile';
import { useMediaQuery, WIDE } from '../ui';
import { BottomNav } from './AppChrome';

// The profile carries its own heading and back link; the shell adds only the bottom bar,
// whose centre button (no add handler here) leads to the board with the add panel open.
export function ProfileRoute() {
  const wide = useMediaQuery(WIDE);
  return (
    <>
      <ProfileScreen />
      {!wide && <BottomNav />}
    </>
  );
}
