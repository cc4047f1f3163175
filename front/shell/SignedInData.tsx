import { type ReactNode } from 'react';
import { QueryClientProvider } from '@tanstack/react-query';
import { queryClient } from '../service';
import { DesktopReminders } from './DesktopReminders';

/** The service's data cache, for signed-in screens only: the public pages never load it. */
export default function SignedInData({ children }: { children: ReactNode }) {
  return (
    <QueryClientProvider client={queryClient}>
      {children}
      <DesktopReminders />
    </QueryClientProvider>
  );
}
