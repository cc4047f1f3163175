import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { QueryClientProvider } from '@tanstack/react-query';
import { queryClient, queryKeys } from '../../service';
import { CaptureBar } from './CaptureBar';

function renderBar(dayChoice: string) {
  queryClient.setQueryData(queryKeys.categories(), []);
  const onCreate = vi.fn();
  render(
    <QueryClientProvider client={queryClient}>
      <CaptureBar
        days={[]}
        calendar="gregorian"
        dayChoice={dayChoice}
        onDayChoice={() => undefined}
        onCreate={onCreate}
        menusUp={false}
      />
    </QueryClientProvider>,
  );
  return { onCreate, user: userEvent.setup() };
}

describe('capture bar', () => {
  it('submits with Enter after the star was pressed, instead of pressing the star again', async () => {
    queryClient.setQueryData(queryKeys.categories(), []);
    const onCreate = vi.fn();
    render(
      <QueryClientProvider client={queryClient}>
        <CaptureBar
          days={[]}
          calendar="gregorian"
          dayChoice="2026-12-14"
          onDayChoice={() => undefined}
          onCreate={onCreate}
          menusUp={false}
        />
      </QueryClientProvider>,
    );
    const user = userEvent.setup();
    await user.type(screen.getByRole('textbox', { name: 'Capture a thought' }), 'Call mum');
    await user.click(screen.getByRole('button', { name: 'Mark as important' }));
    await user.keyboard('{Enter}');
    expect(onCreate).toHaveBeenCalledExactlyOnceWith({
      title: 'Call mum',
      day: '2026-12-14',
      isImportant: true,
      type: 'TASK',
      categoryId: null,
    });
  });

  // 2026-12-16 is a Wednesday: every Monday begins on the next Monday, anchored there.
  it('makes a routine from repeat words, begun on its first day from the chosen day', async () => {
    const { onCreate, user } = renderBar('2026-12-16');
    await user.type(
      screen.getByRole('textbox', { name: 'Capture a thought' }),
      'Call mum every monday',
    );
    expect(screen.getByTestId('repeat-chip')).toHaveTextContent('↻ every Monday');
    await user.keyboard('{Enter}');
    expect(onCreate).toHaveBeenCalledExactlyOnceWith(
      expect.objectContaining({
        title: 'Call mum',
        day: '2026-12-21',
        repeat: expect.objectContaining({ kind: 'WEEKS', weekdays: [1], anchor: '2026-12-21' }),
      }),
    );
  });

  it('keeps rejected repeat words in the title, and no day words are taken from them', async () => {
    const { onCreate, user } = renderBar('2026-12-16');
    await user.type(
      screen.getByRole('textbox', { name: 'Capture a thought' }),
      'Call mum every monday',
    );
    await user.click(screen.getByRole('button', { name: 'Keep the words in the title' }));
    expect(screen.queryByTestId('repeat-chip')).toBeNull();
    expect(screen.queryByTestId('day-chip')).toBeNull();
    await user.keyboard('{Enter}');
    expect(onCreate).toHaveBeenCalledExactlyOnceWith(
      expect.objectContaining({ title: 'Call mum every monday', day: '2026-12-16' }),
    );
    expect(onCreate.mock.calls[0]?.[0]).not.toHaveProperty('repeat');
  });
});
