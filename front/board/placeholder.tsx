import type { ReactNode } from 'react';

export function BoardScreen() {
  return <main>Board</main>;
}

export function AppChrome({ children }: { children: ReactNode }) {
  return <>{children}</>;
}
