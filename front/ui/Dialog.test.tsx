import { fireEvent, render, screen } from '@testing-library/react';
import { Dialog } from './Dialog';

describe('Dialog', () => {
  // Fields save on blur; every way of closing must let that run first.
  it.each([
    ['Escape', () => fireEvent.keyDown(document, { key: 'Escape' })],
    ['a press on the backdrop', () => fireEvent.click(screen.getByRole('dialog').parentElement!)],
  ])('%s closes only after the field being typed in has saved', (_name, closeIt) => {
    const events: string[] = [];
    render(
      <Dialog label="Sheet" onClose={() => events.push('closed')}>
        <textarea aria-label="Note" onBlur={(e) => events.push(`saved ${e.target.value}`)} />
      </Dialog>,
    );
    const note = screen.getByRole('textbox', { name: 'Note' });
    note.focus();
    fireEvent.change(note, { target: { value: 'call back' } });
    closeIt();
    expect(events[0]).toBe('saved call back');
    expect(events).toContain('closed');
  });
});
