import { afterEach, describe, expect, it, vi } from 'vitest';
import { render, screen, waitFor } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { DownloadPage } from './Download';
import { unsignedNote } from './downloadFiles';

const DEB = {
  name: 'quorvia_0.3.0_amd64.deb',
  size: 5_452_595,
  sha256: 'ab'.repeat(32),
};

function renderWith(answer: () => Promise<Response>) {
  const fetchMock = vi.fn((_url: string) => answer());
  vi.stubGlobal('fetch', fetchMock);
  render(
    <MemoryRouter initialEntries={['/dl']}>
      <DownloadPage />
    </MemoryRouter>,
  );
  return fetchMock;
}

const card = (name: string) =>
  screen.getByRole('heading', { name, hidden: true }).closest('[data-download]');

afterEach(() => vi.unstubAllGlobals());

describe('download page', () => {
  it('offers the files the site lists, with size and checksum, and hides the rest', async () => {
    const fetchMock = renderWith(() =>
      Promise.resolve(
        new Response(
          JSON.stringify({
            files: [DEB, { name: 'notes.txt', size: 3, sha256: 'cd'.repeat(32) }],
          }),
        ),
      ),
    );
    const link = await screen.findByRole('link', { name: 'Download for Linux (.deb)' });
    expect(fetchMock.mock.calls[0]?.[0]).toMatch(/\/downloads\/index\.json$/);
    expect(link.getAttribute('href')).toMatch(/\/downloads\/quorvia_0\.3\.0_amd64\.deb$/);
    expect(card('Linux')).toHaveTextContent('quorvia_0.3.0_amd64.deb · 5.2 MB');
    expect(card('Linux')).toHaveTextContent(`SHA-256: ${DEB.sha256}`);
    expect(card('Linux')).toBeVisible();
    for (const hidden of ['Windows', 'Android']) expect(card(hidden)).not.toBeVisible();
    expect(screen.getByRole('link', { name: 'Open' })).toHaveAttribute('href', '/app');
    // The Debian package is not one the system warns about: no footnote of builds not there.
    expect(screen.queryByText(/unsigned/)).toBeNull();
  });

  it.each([
    [[], null],
    [['linux'], null],
    [['windows', 'linux'], 'The Windows build is unsigned'],
    [['windows', 'android'], 'Windows and Android builds are unsigned'],
  ])('the unsigned footnote for %j', (offered, start) => {
    const note = unsignedNote(offered);
    if (start === null) expect(note).toBeNull();
    else expect(note).toMatch(new RegExp(`^${start} — `));
  });

  it('shows no download button when the list cannot be read', async () => {
    const fetchMock = renderWith(() => Promise.reject(new TypeError('Failed to fetch')));
    await waitFor(() => expect(fetchMock).toHaveBeenCalled());
    await new Promise((r) => setTimeout(r, 0));
    expect(screen.queryByRole('link', { name: /Download/ })).toBeNull();
    expect(screen.getByRole('link', { name: 'Open' })).toBeVisible();
  });
});
