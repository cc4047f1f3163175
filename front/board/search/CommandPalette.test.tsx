import { act, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { queryClient, queryKeys } from '../../service';
import { task, week } from '../fixtures.test-util';
import { CommandPalette, type PaletteCommand } from './CommandPalette';
import { rankHits, type SearchHit } from './search';

type Answer = (url: URL, signal: AbortSignal | undefined) => Promise<Response>;

function serviceAnswers(answer: Answer) {
  const asked: { q: string | null; signal: AbortSignal | undefined }[] = [];
  vi.stubGlobal(
    'fetch',
    vi.fn((url: string, init: RequestInit) => {
      const parsed = new URL(url, 'http://127.0.0.1');
      const signal = init.signal ?? undefined;
      asked.push({ q: parsed.searchParams.get('q'), signal });
      return answer(parsed, signal);
    }),
  );
  return asked;
}

const json = (body: unknown, status = 200) =>
  Promise.resolve(new Response(JSON.stringify(body), { status }));

const milk = task(1, { title: 'Buy milk', day: '2026-12-14' });
const oatMilk = task(2, { title: 'Oat milk?', day: null, status: 'INBOX' });
const doneMilk = task(3, {
  title: 'Pay',
  note: 'the milkman, cash',
  status: 'DONE',
  day: '2026-12-12',
});
const hits: SearchHit[] = [
  { task: milk, matches: [{ field: 'title', start: 4, end: 8 }] },
  { task: doneMilk, matches: [{ field: 'note', start: 4, end: 8 }] },
  { task: oatMilk, matches: [{ field: 'title', start: 4, end: 8 }] },
];

function open(commands: PaletteCommand[] = []) {
  const onOpenTask = vi.fn();
  const onClose = vi.fn();
  render(
    <CommandPalette
      commands={commands}
      calendar="gregorian"
      onOpenTask={onOpenTask}
      onClose={onClose}
    />,
  );
  return { onOpenTask, onClose, field: screen.getByRole('combobox') };
}

afterEach(() => {
  vi.unstubAllGlobals();
  queryClient.clear();
});

describe('search as you type', () => {
  it('asks once per pause, calls off the stale request, and shows only the newest answer', async () => {
    const asked = serviceAnswers((url, signal) =>
      url.searchParams.get('q') === 'mi'
        ? new Promise((_, reject) =>
            signal?.addEventListener('abort', () => reject(new DOMException('', 'AbortError'))),
          )
        : json({ hits }),
    );
    const { field } = open();
    await userEvent.type(field, 'mi');
    await waitFor(() => expect(asked).toHaveLength(1));
    await userEvent.type(field, 'lk');
    await screen.findByRole('option', { name: /Buy milk/ });
    expect(asked.map((a) => a.q)).toEqual(['mi', 'milk']);
    expect(asked[0]!.signal?.aborted).toBe(true);
    expect(asked[1]!.signal?.aborted).toBe(false);
  });

  it('groups hits as Open, Inbox, Done with the day and the match marked', async () => {
    serviceAnswers(() => json({ hits }));
    const { field } = open();
    await userEvent.type(field, 'milk');
    await screen.findByRole('option', { name: /Buy milk/ });
    const groups = screen.getAllByRole('group');
    expect(groups.map((g) => g.getAttribute('aria-label'))).toEqual(['Open', 'Inbox', 'Done']);
    expect(within(groups[0]!).getByRole('option')).toHaveTextContent('Buy milkMon 14 Dec');
    expect(within(groups[1]!).getByRole('option')).toHaveTextContent('Inbox');
    const marks = [...document.querySelectorAll('mark')].map((m) => m.textContent);
    // The done task matched in its note: that line is shown, the match marked in it.
    expect(marks).toEqual(['milk', 'milk', 'milk']);
    expect(within(groups[2]!).getByRole('option')).toHaveTextContent('the milkman, cash');
  });

  it('a refusal shows the service’s sentence', async () => {
    serviceAnswers(() => json({ message: 'Search words are too long.' }, 400));
    const { field } = open();
    await userEvent.type(field, 'x');
    await waitFor(() =>
      expect(screen.getByRole('status')).toHaveTextContent('Search words are too long.'),
    );
  });

  it('offline, the stored copies are searched with the same normaliser, and it says so', async () => {
    serviceAnswers(() => Promise.reject(new TypeError('Failed to fetch')));
    queryClient.setQueryData(
      queryKeys.week('2026-12-12'),
      week({ '2026-12-13': { regular: [task(7, { title: 'خرید کتاب برای علی' })] } }),
    );
    queryClient.setQueryData(queryKeys.inbox(), [task(8, { title: 'Call Ali', day: null })]);
    const { field, onOpenTask } = open();
    // Arabic letter forms typed; Persian ones stored.
    await userEvent.type(field, 'كتاب');
    const hit = await screen.findByRole('option', { name: /خرید کتاب/ });
    expect(screen.getByRole('status')).toHaveTextContent('Offline');
    expect(hit.querySelector('mark')).toHaveTextContent('کتاب');
    await userEvent.keyboard('{Enter}');
    await waitFor(() =>
      expect(onOpenTask).toHaveBeenCalledWith(expect.objectContaining({ id: 7 })),
    );
  });
});

describe('commands and the list', () => {
  it('filters commands as you type, moves with the arrows and runs with Enter', async () => {
    serviceAnswers(() => json({ hits: [] }));
    const theme = vi.fn();
    const vault = vi.fn();
    const { field, onClose } = open([
      { id: 'vault', label: 'Open the vault', run: vault },
      { id: 'theme', label: 'Switch theme', words: 'dark light', run: theme },
    ]);
    expect(screen.getAllByRole('option')).toHaveLength(2);
    expect(field).toHaveAttribute('aria-activedescendant', screen.getAllByRole('option')[0]!.id);
    await userEvent.keyboard('{ArrowDown}');
    const second = screen.getAllByRole('option')[1]!;
    expect(field).toHaveAttribute('aria-activedescendant', second.id);
    expect(second).toHaveAttribute('aria-selected', 'true');
    await userEvent.keyboard('{ArrowDown}'); // wraps round
    expect(field).toHaveAttribute('aria-activedescendant', screen.getAllByRole('option')[0]!.id);

    await userEvent.type(field, 'DARK');
    expect(screen.getAllByRole('option').map((o) => o.textContent)).toEqual(['Switch theme']);
    await userEvent.keyboard('{Enter}');
    expect(onClose).toHaveBeenCalled();
    await waitFor(() => expect(theme).toHaveBeenCalledOnce());
    expect(vault).not.toHaveBeenCalled();
    await act(() => Promise.resolve());
  });
});

describe('ranking of the stored copies', () => {
  it('open before done, nearest day first, the inbox after dated tasks, then newest', () => {
    const hit = (id: number, fields: Parameters<typeof task>[1]) => ({
      task: task(id, fields),
      matches: [],
    });
    const ranked = rankHits(
      [
        hit(1, { status: 'DONE', day: '2026-12-14' }),
        hit(2, { status: 'INBOX', day: null, created_at: '2026-12-01T00:00:00Z' }),
        hit(3, { day: '2026-12-10' }),
        hit(4, { day: '2026-12-15' }),
        hit(5, { status: 'INBOX', day: null, created_at: '2026-12-09T00:00:00Z' }),
        hit(6, { day: '2026-12-13', created_at: '2026-12-01T00:00:00Z' }),
        hit(7, { day: '2026-12-13', created_at: '2026-12-11T00:00:00Z' }),
      ],
      '2026-12-14',
    );
    // 4 and 7 are a day away each: the newer first.
    expect(ranked.map((h) => h.task.id)).toEqual([7, 4, 6, 3, 5, 2, 1]);
  });
});
