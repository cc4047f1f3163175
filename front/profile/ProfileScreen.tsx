import { useState, type ComponentType } from 'react';
import { Link } from 'react-router';
import { useQuery } from '@tanstack/react-query';
import {
  ArrowLeft,
  Bell,
  ChevronRight,
  Link2,
  Lock,
  ShieldCheck,
  SlidersHorizontal,
  Tags,
} from 'lucide-react';
import { useUserStore } from '../account';
import { queryKeys, serviceClient } from '../service';
import { ApiTokensBlock } from './ApiTokensBlock';
import { CalendarFeedsBlock } from './CalendarFeedsBlock';
import { CategoriesPanel } from './CategoriesPanel';
import { DevicesBlock, type DeviceSession } from './DevicesBlock';
import { ExportBlock } from './ExportBlock';
import { GeneralForm } from './GeneralForm';
import { InviteBlock } from './InviteBlock';
import { LinkProviderBlock } from './LinkProviderBlock';
import { DesktopNotificationsNote, NotificationSwitch, usePushSwitch } from './NotificationSwitch';
import { PasswordBlock } from './PasswordBlock';
import { pushSupport } from './push';

type TabKey = 'general' | 'security' | 'notifications' | 'categories' | 'connections';

const TABS: { key: TabKey; label: string; Icon: ComponentType<{ size?: number }> }[] = [
  { key: 'general', label: 'General', Icon: SlidersHorizontal },
  { key: 'security', label: 'Security', Icon: ShieldCheck },
  { key: 'notifications', label: 'Notifications', Icon: Bell },
  { key: 'categories', label: 'Categories', Icon: Tags },
  { key: 'connections', label: 'Connections', Icon: Link2 },
];

/** The profile's body; the shell adds the bottom navigation bar below it. */
export function ProfileScreen() {
  const [tab, setTab] = useState<TabKey>('general');
  const user = useUserStore((s) => s.user);
  // Both are read as the screen opens, whatever tab is shown.
  const sessions = useQuery({
    queryKey: queryKeys.sessions(),
    queryFn: () => serviceClient.get<DeviceSession[]>('/auth/sessions'),
  });
  const push = usePushSwitch();
  const support = pushSupport();
  const needsPassword = user !== null && user.has_password === false;

  return (
    <main className="mx-auto w-full max-w-4xl p-4 pb-24 sm:p-6 sm:pb-24 lg:pb-6">
      <Link
        to="/app"
        className="inline-flex items-center gap-1 text-sm text-blue-600 hover:text-blue-700 dark:text-blue-400"
      >
        <ArrowLeft size={14} aria-hidden /> Back to board
      </Link>
      <h1 className="mt-3 text-2xl font-semibold tracking-tight">Profile</h1>

      <div
        role="tablist"
        aria-label="Profile sections"
        className="thin-scrollbar mt-4 flex overflow-x-auto rounded-xl border border-neutral-200 bg-white p-1 dark:border-neutral-800 dark:bg-neutral-900"
      >
        {TABS.map(({ key, label, Icon }) => {
          const selected = tab === key;
          return (
            <button
              key={key}
              type="button"
              role="tab"
              id={`profile-tab-${key}`}
              aria-selected={selected}
              aria-controls="profile-tab-panel"
              aria-label={label}
              onClick={() => setTab(key)}
              className={`relative flex h-11 min-w-0 flex-1 items-center justify-center gap-1.5 rounded-lg text-sm font-medium sm:h-9 ${
                selected
                  ? 'accent-tint'
                  : 'text-neutral-500 hover:text-neutral-700 dark:text-neutral-400 dark:hover:text-neutral-200'
              }`}
            >
              <Icon size={15} aria-hidden />
              <span className="hidden sm:inline">{label}</span>
              {key === 'security' && needsPassword && (
                <span
                  className="absolute top-1 right-1 size-2 rounded-full bg-amber-500"
                  aria-hidden
                />
              )}
            </button>
          );
        })}
      </div>

      <div
        role="tabpanel"
        id="profile-tab-panel"
        aria-labelledby={`profile-tab-${tab}`}
        className="mt-4 space-y-4"
      >
        {tab === 'general' && (
          <>
            <GeneralForm />
            <InviteBlock />
            <ExportBlock />
          </>
        )}
        {tab === 'security' && (
          <>
            <PasswordBlock />
            <DevicesBlock sessions={sessions} />
            <LinkProviderBlock />
          </>
        )}
        {tab === 'notifications' && support === 'supported' && <NotificationSwitch state={push} />}
        {tab === 'notifications' && support === 'desktop-host' && <DesktopNotificationsNote />}
        {tab === 'categories' && <CategoriesPanel />}
        {tab === 'connections' && (
          <>
            <CalendarFeedsBlock />
            <ApiTokensBlock />
          </>
        )}
      </div>

      <Link
        to="/app/vault"
        className="card mt-4 flex items-center gap-3 text-sm font-medium hover:border-blue-300 dark:hover:border-blue-700"
      >
        <Lock size={16} aria-hidden className="text-neutral-500" />
        <span className="flex-1">Confidential Vault</span>
        <ChevronRight size={16} aria-hidden className="text-neutral-400" />
      </Link>
    </main>
  );
}
