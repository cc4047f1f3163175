// The README's picture of the board is taken here, on every run, so it shows the board as it is.
import { resolve } from 'node:path';
import { expect, test } from '../fixtures';
import { NARROW, card, openBoard, seeder, shiftKey, todayKey } from './helpers';

const PICTURE = resolve(__dirname, '../../../docs/board.png');

test.use({ viewport: NARROW });

test('the board in the narrow window, as the README shows it', async ({
  signedInPage: page,
  signedInUser,
  service,
}) => {
  const seed = seeder(service, signedInUser);
  await seed.task('Renew passport', { day: null });
  const report = await seed.task('Write the quarterly report', { is_important: true });
  await seed.api('PATCH', `/tasks/${report.id}`, { estimate_min: 45 });
  await seed.api('PATCH', `/tasks/${report.id}`, { cue: 'after coffee' });
  for (const step of ['Open last quarter’s file', 'Update the numbers'])
    await seed.api('POST', `/tasks/${report.id}/steps`, { title: step });
  await seed.task('Call the dentist', { type: 'CALL' });
  const plants = await seed.task('Water the plants');
  await seed.api('POST', `/tasks/${plants.id}/complete`);
  const oven = await seed.task('Clean the oven', { day: shiftKey(todayKey(), -1) });
  for (let i = 0; i < 3; i++) await seed.api('POST', `/tasks/${oven.id}/migrate`);
  await seed.api('PATCH', `/tasks/${oven.id}`, { day: todayKey() });

  await openBoard(page);
  await expect(card(page, 'Write the quarterly report')).toBeVisible();
  await expect(page.getByRole('button', { name: 'Stuck? 3×' })).toBeVisible();
  await page.screenshot({ path: PICTURE });
});
