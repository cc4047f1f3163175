import { useEffect, useRef } from 'react';
import { Link } from 'react-router';
import {
  Download,
  Globe,
  Monitor,
  MonitorSmartphone,
  Smartphone,
  type LucideIcon,
} from 'lucide-react';
import { showDownloadFiles } from './downloadFiles';
import { PageFrame } from './Frame';

interface Platform {
  icon: LucideIcon;
  name: string;
  requirement: string;
  description: string;
  /** A page of the app, or, for an installer, the kind of file it offers (see downloadFiles):
   *  the card shows only once the site lists such a file. */
  href?: string;
  file?: 'windows' | 'linux' | 'android';
  button?: string;
}

const PLATFORMS: Platform[] = [
  {
    icon: MonitorSmartphone,
    name: 'Windows',
    requirement: 'Windows 10 or later, 64-bit',
    description: 'Installer — sets up Quorvia as a desktop app with its own window.',
    file: 'windows',
    button: 'Download for Windows (.exe)',
  },
  {
    icon: Monitor,
    name: 'Linux',
    requirement: 'Debian 12 or Ubuntu 24.04 or later, 64-bit',
    description:
      'Debian package — puts Quorvia in the application menu; it keeps your board on this computer.',
    file: 'linux',
    button: 'Download for Linux (.deb)',
  },
  {
    icon: Smartphone,
    name: 'Android',
    requirement: 'Android 8.0 or later',
    description:
      "APK — your phone may warn about installing from outside the Play Store; that's expected.",
    file: 'android',
  },
  {
    icon: Globe,
    name: 'Web / any device',
    requirement: 'Any modern browser',
    description:
      'No install needed. On mobile, use “Add to Home Screen” from your browser menu for an app-like experience.',
    href: '/app',
  },
];

const buttonClass =
  'btn-primary inline-flex shrink-0 items-center justify-center gap-1.5 px-4 py-2 text-sm whitespace-nowrap';

export function DownloadPage() {
  const cards = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (cards.current) void showDownloadFiles(cards.current);
  }, []);
  return (
    <PageFrame>
      <div className="mt-8 flex flex-col gap-8">
        <header className="flex flex-col items-center text-center">
          <img
            src="/icons/icon.svg"
            alt=""
            width={48}
            height={48}
            className="h-12 w-12 rounded-xl"
          />
          <h1 className="mt-3 text-2xl font-semibold tracking-tight text-neutral-900 dark:text-neutral-50">
            Download Quorvia
          </h1>
          <p className="mt-1.5 text-sm text-neutral-500 dark:text-neutral-400">
            Pick your platform. Same account, same board, everywhere.
          </p>
        </header>

        {/* The footnote sits with the cards, so the same script shows it for the builds there. */}
        <div ref={cards} className="flex flex-col gap-3">
          {PLATFORMS.map(({ icon: Icon, name, requirement, description, href, file, button }) => (
            <div
              key={name}
              // Narrow windows: one column, so the button keeps its words on one line.
              className="card flex flex-col items-stretch gap-3 sm:flex-row sm:flex-wrap sm:items-center sm:gap-4"
              data-download={file}
              hidden={file !== undefined}
            >
              <div className="accent-tint flex h-11 w-11 shrink-0 items-center justify-center rounded-lg">
                <Icon aria-hidden="true" className="h-5 w-5" />
              </div>
              <div className="min-w-0 flex-1">
                <h2 className="text-sm font-semibold text-neutral-900 dark:text-neutral-50">
                  {name}
                </h2>
                <p className="text-xs text-neutral-500 dark:text-neutral-400">{requirement}</p>
                <p className="mt-1 text-xs text-neutral-500 dark:text-neutral-400">{description}</p>
              </div>
              {file ? (
                <a href="/dl" data-download-link className={buttonClass}>
                  <Download aria-hidden="true" className="h-3.5 w-3.5" />
                  {button ?? 'Download'}
                </a>
              ) : (
                <Link to={href ?? '/app'} className={buttonClass}>
                  Open
                </Link>
              )}
              {file && (
                <p className="w-full min-w-0 font-mono text-xs break-all text-neutral-500 dark:text-neutral-400">
                  <span data-download-size className="block" />
                  <span data-download-sha256 className="block" />
                </p>
              )}
            </div>
          ))}
          <p
            data-unsigned-note
            hidden
            className="mt-5 text-center text-xs text-neutral-500 dark:text-neutral-400"
          />
        </div>
      </div>
    </PageFrame>
  );
}
