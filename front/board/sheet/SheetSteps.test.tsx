import { QueryClientProvider } from '@tanstack/react-query';
import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { queryClient } from '../../service';
import type { BoardActions } from '../actions';
import { BoardContext, type BoardContextValue } from '../context';
import { fakeService, task } from '../fixtures.test-util';
import { StepsSection } from './SheetSteps';

function renderSteps(taskRequest: BoardActions['taskRequest']) {
  const value: BoardContextValue = {
    actions: { taskRequest } as unknown as BoardActions,
    calendar: 'gregorian',
    importantSlots: 3,
    requestDelete: vi.fn(),
    moveToTomorrow: vi.fn(),
    openTask: vi.fn(),
  };
  render(
    <QueryClientProvider client={queryClient}>
      <BoardContext.Provider value={value}>
        <StepsSection task={task(1)} />
      </BoardContext.Provider>
    </QueryClientProvider>,
  );
}

beforeEach(() => queryClient.clear());
afterEach(() => vi.unstubAllGlobals());

describe('the AI breakdown link', () => {
  it.each([
    ['configured', { status: 200, body: { configured: true } }, true],
    ['not configured', { status: 200, body: { configured: false } }, false],
    ['unreadable', { status: 500 }, false],
  ] as const)('%s status', async (_name, answer, shown) => {
    const sent = fakeService(() => answer);
    renderSteps(vi.fn());
    await waitFor(() => expect(sent.map((r) => r.path)).toEqual(['/tasks/ai/status']));
    if (shown)
      expect(await screen.findByRole('button', { name: 'Break down with AI' })).toBeEnabled();
    else {
      await new Promise((r) => setTimeout(r, 50));
      expect(screen.queryByRole('button', { name: /Break down/ })).toBeNull();
    }
  });

  it('reads "Breaking down…" and is disabled while the breakdown runs, then is usable again', async () => {
    fakeService(() => ({ status: 200, body: { configured: true } }));
    let finish: (ok: boolean) => void = () => {};
    const taskRequest = vi.fn(() => new Promise<boolean>((resolve) => (finish = resolve)));
    renderSteps(taskRequest);
    fireEvent.click(await screen.findByRole('button', { name: 'Break down with AI' }));
    expect(screen.getByRole('button', { name: 'Breaking down…' })).toBeDisabled();
    expect(taskRequest).toHaveBeenCalledWith(task(1), 'breakdown', 'POST', '/breakdown');
    finish(false);
    expect(await screen.findByRole('button', { name: 'Break down with AI' })).toBeEnabled();
  });
});
