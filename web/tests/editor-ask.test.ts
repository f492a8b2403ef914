import { describe, expect, it } from 'vitest';
import { askPrompt, askRequest } from '../src/editor/ask-ai';
import { pngDataUrl } from '../src/editor/export';

describe('asking about the image', () => {
  it.each([
    ['  What is this?  ', 'Explain', 'What is this?'],
    ['   ', '  Explain the screenshot ', 'Explain the screenshot'],
    ['', '', ''],
  ])('typed %j with default %j asks %j', (typed, fallback, prompt) => expect(askPrompt(typed, fallback)).toBe(prompt));

  it.each([
    [
      { aiProvider: 'openai', aiModel: '  ', aiDefaultPrompt: '' },
      { provider: 'openai', model: 'gpt-4o-mini' },
    ],
    [
      { aiProvider: 'anthropic', aiModel: ' my-model ', aiDefaultPrompt: '' },
      { provider: 'anthropic', model: 'my-model' },
    ],
    [
      { aiProvider: 'unknown', aiModel: '', aiDefaultPrompt: '' },
      { provider: 'quillex', model: '' },
    ],
  ])('sends %j as %j', (settings, want) => {
    expect(askRequest(settings, 'data:image/png;base64,AA==', 'Hi')).toEqual({
      dataUrl: 'data:image/png;base64,AA==',
      prompt: 'Hi',
      ...want,
    });
  });

  it('writes a PNG as a data URL, also past one chunk', () => {
    const bytes = new Uint8Array(70_000).map((_, i) => i % 251);
    const url = pngDataUrl(bytes);
    expect(url.startsWith('data:image/png;base64,')).toBe(true);
    const decoded = Uint8Array.from(atob(url.slice(22)), (c) => c.charCodeAt(0));
    expect(decoded).toEqual(bytes);
  });
});
