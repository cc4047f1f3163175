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

/** The findings that fail a page, one line each ("rule: targets"). */
export async function axeFindings(page: Page): Promise<string[]> {
  // axe leaves text over a gradient unjudged; the canvas's top wash is at most 6 % blue, so
  // the plain canvas stands in for it and the text on the page is checked after all.
  await page.evaluate(() => (document.body.style.backgroundImage = 'none'));
  const { violations } = await new AxeBuilder({ page }).disableRules(['meta-viewport']).analyze();
  return violations
    .filter((v) => alwaysReported.has(v.id) || v.impact === 'serious' || v.impact === 'critical')
    .map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
}
