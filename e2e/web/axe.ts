import AxeBuilder from '@axe-core/playwright';
import type { Page } from '@playwright/test';

// Contrast and names always count, whatever impact axe gives them; otherwise the serious and
// critical findings. The viewport that disables zoom is kept on purpose: the pages behave as
// an application inside the desktop host.
const alwaysReported = new Set([
  'color-contrast',
  'button-name',
  'link-name',
  'label',
  'image-alt',
]);

/** The page's accessibility findings, one line each; an empty list is a pass. */
export async function axeFindings(page: Page): Promise<string[]> {
  const { violations } = await new AxeBuilder({ page }).disableRules(['meta-viewport']).analyze();
  return violations
    .filter((v) => alwaysReported.has(v.id) || v.impact === 'serious' || v.impact === 'critical')
    .map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
}
