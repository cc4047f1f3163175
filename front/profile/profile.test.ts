import { describe, expect, it } from 'vitest';
import { deviceLabel } from './deviceLabel';
import { generalValues } from './GeneralForm';
import { inviteLink } from './InviteBlock';
import { base64UrlToBytes } from './push';

const UA = {
  chromeAndroidWebView:
    'Mozilla/5.0 (Linux; Android 14; Pixel 8 Build/UD1A; wv) AppleWebKit/537.36 (KHTML, like Gecko) Version/4.0 Chrome/120.0.0.0 Mobile Safari/537.36',
  safariMac:
    'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_2) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.2 Safari/605.1.15',
  edgeWindows:
    'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36 Edg/120.0.0.0',
  chromeAndroid:
    'Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Mobile Safari/537.36',
  firefoxLinux: 'Mozilla/5.0 (X11; Linux x86_64; rv:121.0) Gecko/20100101 Firefox/121.0',
  safariIphone:
    'Mozilla/5.0 (iPhone; CPU iPhone OS 17_2 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.2 Mobile/15E148 Safari/604.1',
  desktopHost:
    'Mozilla/5.0 (X11; Ubuntu; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15 Quorvia/0.1',
  chromeOnly: 'SomeBot Chrome/99.0',
};

describe('deviceLabel', () => {
  it.each<[string, string | null | undefined, string]>([
    ['absent', undefined, 'Unknown device'],
    ['null', null, 'Unknown device'],
    ['empty', '', 'Unknown device'],
    ['an Android web view', UA.chromeAndroidWebView, 'Android app'],
    ['desktop Safari', UA.safariMac, 'Safari on macOS'],
    ['Edge, which also names Chrome and Safari', UA.edgeWindows, 'Edge on Windows'],
    ['Chrome on Android, which also names Safari and Linux', UA.chromeAndroid, 'Chrome on Android'],
    ['Firefox on Linux', UA.firefoxLinux, 'Firefox on Linux'],
    ['an iPhone, which also says "Mac OS"', UA.safariIphone, 'Safari on iOS'],
    ['the desktop host', UA.desktopHost, 'Linux app'],
    ['a browser with no system', UA.chromeOnly, 'Chrome'],
    ['a system with no browser', 'curl (Windows)', 'Windows'],
    ['the app word without a system', 'Quorvia/1.0', 'Unknown device'],
    ['neither', 'curl/8.5', 'Unknown device'],
    ['shouting', 'WINDOWS NT; FIREFOX/1', 'Firefox on Windows'],
  ])('%s', (_case, ua, label) => {
    expect(deviceLabel(ua)).toBe(label);
  });
});

describe('generalValues', () => {
  it.each([
    [
      'no record yet',
      null,
      { name: '', important_slots: 3, calendar: 'gregorian', week_start_day: 6 },
    ],
    [
      'a record without a name or week start',
      { name: null, important_slots: 2, calendar: 'jalali' as const },
      { name: '', important_slots: 2, calendar: 'jalali', week_start_day: 6 },
    ],
    [
      'a Sunday week (0 is a value, not an absence)',
      { name: 'Sara', important_slots: 5, calendar: 'gregorian' as const, week_start_day: 0 },
      { name: 'Sara', important_slots: 5, calendar: 'gregorian', week_start_day: 0 },
    ],
  ])('%s', (_case, user, values) => {
    expect(generalValues(user)).toEqual(values);
  });
});

describe('base64UrlToBytes', () => {
  it('pads, maps the URL alphabet and decodes', () => {
    // 0xfb 0xff 0xbf is "+/+/" in standard Base64 and "-_-_" in the URL alphabet.
    expect([...base64UrlToBytes('-_-_')]).toEqual([0xfb, 0xff, 0xbf]);
    expect([...base64UrlToBytes('AQ')]).toEqual([1]);
    expect([...base64UrlToBytes('AQI')]).toEqual([1, 2]);
  });

  it('turns an unpadded 65-byte public key (87 characters) back into its 65 bytes', () => {
    const key = Uint8Array.from({ length: 65 }, (_, i) => (i * 37 + 4) & 0xff);
    const text = btoa(String.fromCharCode(...key))
      .replace(/\+/g, '-')
      .replace(/\//g, '_')
      .replace(/=+$/, '');
    expect(text).toHaveLength(87);
    expect([...base64UrlToBytes(text)]).toEqual([...key]);
  });
});

describe('the invite link', () => {
  it.each([
    ['https://board.example.org/api', 'https://board.example.org/auth?invite=t0k-en_'],
    ['http://127.0.0.1:8787/api/', 'http://127.0.0.1:8787/auth?invite=t0k-en_'],
    ['https://example.org/quorvia/api', 'https://example.org/quorvia/auth?invite=t0k-en_'],
    ['/api', `${location.origin}/auth?invite=t0k-en_`],
  ])('from the service at %s is %s', (base, link) => {
    expect(inviteLink('t0k-en_', base)).toBe(link);
  });
});
