import { fireEvent, render, screen } from '@testing-library/react';
import { task } from '../fixtures.test-util';
import { taskBadges } from './TaskBadges';

const now = new Date('2026-12-14T09:00:00Z');

/** The badges' text, as a person sees it (a screen reader's extra words left out). */
function badges(fields: Parameters<typeof task>[1], onStuck?: () => void): string {
  const { container } = render(<div>{taskBadges(task(1, fields), now, onStuck)}</div>);
  container.querySelectorAll('.sr-only').forEach((hidden) => hidden.remove());
  return (container.textContent ?? '').trim();
}

describe("the card's move badge", () => {
  it.each([
    { migrated_count: 0, shown: '' },
    { migrated_count: 2, shown: '2×' },
    { migrated_count: 3, shown: 'Stuck? 3×' },
    { migrated_count: 7, shown: 'Stuck? 7×' },
  ])('moved $migrated_count times shows $shown', ({ migrated_count, shown }) => {
    expect(badges({ migrated_count }, vi.fn())).toBe(shown);
  });

  it('opens the way out from the stuck badge', () => {
    const onStuck = vi.fn();
    badges({ migrated_count: 3 }, onStuck);
    fireEvent.click(screen.getByRole('button', { name: 'Stuck? 3×' }));
    expect(onStuck).toHaveBeenCalledTimes(1);
  });

  it.each([
    { pushes_since_rescue: 0, shown: '4×' },
    { pushes_since_rescue: 2, shown: '4×' },
    { pushes_since_rescue: 3, shown: 'Stuck? 4×' },
  ])(
    'asks again only after $pushes_since_rescue pushes since a rescue',
    ({ pushes_since_rescue, shown }) => {
      expect(badges({ migrated_count: 4, pushes_since_rescue }, vi.fn())).toBe(shown);
    },
  );

  it('shows a done task, or one with no way out to offer, only as moved', () => {
    expect(badges({ migrated_count: 3, status: 'DONE' }, vi.fn())).toBe('3×');
    expect(badges({ migrated_count: 3 })).toBe('3×');
    expect(screen.queryByRole('button')).toBeNull();
  });
});
