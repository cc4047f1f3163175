import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { QueryClientProvider } from '@tanstack/react-query';
import { queryClient, queryKeys } from '../../service';
import { CaptureBar } from './CaptureBar';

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
});
