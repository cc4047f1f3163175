import { CircleAlert } from 'lucide-react';
import type { ReactNode } from 'react';

/** An error or warning box; its text takes the direction of its own first strong character. */
export function MessageBox({
  kind = 'error',
  children,
  className = '',
}: {
  kind?: 'error' | 'warning';
  children: ReactNode;
  className?: string;
}) {
  return (
    <div
      role={kind === 'error' ? 'alert' : 'status'}
      className={`${kind === 'error' ? 'message-error' : 'message-warning'} ${className}`}
    >
      <CircleAlert aria-hidden="true" className="mt-0.5 h-4 w-4 shrink-0" />
      <span dir="auto" className="min-w-0 flex-1">
        {children}
      </span>
    </div>
  );
}
