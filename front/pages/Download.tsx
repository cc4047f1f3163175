import { Link } from 'react-router';
import { Download, Globe, MonitorSmartphone, Smartphone, type LucideIcon } from 'lucide-react';
import { PageFrame } from './Frame';

interface Platform {
  icon: LucideIcon;
  name: string;
  requirement: string;
  description: string;
  href: string;
  /** An installer file served beside the pages, or a page of the app. */
  file: boolean;
}

const PLATFORMS: Platform[] = [
  {
    icon: MonitorSmartphone,
    name: 'Windows',
    requirement: 'Windows 10 or later, 64-bit',
    description: 'Installer — sets up Quorvia as a desktop app with its own window.',
    href: '/downloads/Quorvia-windows-setup.exe',
    file: true,
  },
  {
    icon: Smartphone,
    name: 'Android',
    requirement: 'Android 8.0 or later',
    description:
      "APK — your phone may warn about installing from outside the Play Store; that's expected.",
    href: '/downloads/Quorvia-android.apk',
    file: true,
  },
  {
    icon: Globe,
    name: 'Web / any device',
    requirement: 'Any modern browser',
    description:
      'No install needed. On mobile, use “Add to Home Screen” from your browser menu for an app-like experience.',
    href: '/app',
    file: false,
  },
];

const buttonClass = 'btn-primary inline-flex shrink-0 items-center gap-1.5 px-4 py-2 text-sm';

export function DownloadPage() {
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

        <div className="flex flex-col gap-3">
          {PLATFORMS.map(({ icon: Icon, name, requirement, description, href, file }) => (
            <div key={name} className="card flex items-center gap-4">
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
                <a href={href} className={buttonClass}>
                  <Download aria-hidden="true" className="h-3.5 w-3.5" />
                  Download
                </a>
              ) : (
                <Link to={href} className={buttonClass}>
                  Open
                </Link>
              )}
            </div>
          ))}
        </div>

        <p className="text-center text-xs text-neutral-500 dark:text-neutral-400">
          Windows and Android builds are unsigned — your OS/browser may show a warning before
          letting you install. That's normal for a small independent app.
        </p>
      </div>
    </PageFrame>
  );
}
