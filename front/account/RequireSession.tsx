import { useEffect, type ReactNode } from 'react';
import { useNavigate } from 'react-router';
import { LoadingPlaceholder } from '../style';
import { useUserStore } from './store';

/** Shows its children only to a signed-in user; a signed-out one goes to the sign-in screen. */
export function RequireSession({ children }: { children: ReactNode }) {
  const token = useUserStore((s) => s.token);
  const isLoaded = useUserStore((s) => s.isLoaded);
  const load = useUserStore((s) => s.load);
  const navigate = useNavigate();

  useEffect(() => {
    load();
  }, [load]);

  useEffect(() => {
    if (isLoaded && !token) void navigate('/auth');
  }, [isLoaded, token, navigate]);

  if (!isLoaded || !token) return <LoadingPlaceholder />;
  return <>{children}</>;
}
