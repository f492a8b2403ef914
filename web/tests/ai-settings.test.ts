import { describe, expect, it } from 'vitest';
import {
  chooseProvider,
  defaultModel,
  mcpConfigText,
  PROVIDERS,
  quickPrompt,
  QUICK_PROMPT_IDS,
  replyText,
  splitReply,
  type RememberedModels,
} from '../src/ai-settings/ai-text';

describe('providers and their models', () => {
  it('lists the six providers in order with their default models', () => {
    expect(PROVIDERS.map((p) => p.id)).toEqual(['quillex', 'openai', 'anthropic', 'gemini', 'custom', 'mcp']);
    expect(defaultModel('gemini')).toBe('gemini-2.5-flash');
    expect(defaultModel('custom')).toBe('llama3.2-vision');
    expect(defaultModel('quillex')).toBe('');
    expect(defaultModel('OpenAI')).toBe('');
  });

  it('remembers a typed model per provider for the visit', () => {
    const remembered: RememberedModels = {};
    let draft = { aiProvider: 'openai', aiModel: 'gpt-4.1' };
    draft = chooseProvider(draft, remembered, 'gemini');
    expect(draft).toEqual({ aiProvider: 'gemini', aiModel: 'gemini-2.5-flash' });
    draft = chooseProvider(draft, remembered, 'openai');
    expect(draft).toEqual({ aiProvider: 'openai', aiModel: 'gpt-4.1' });
    // A provider never visited shows its default; one without a default, none.
    expect(chooseProvider(draft, remembered, 'anthropic').aiModel).toBe('claude-sonnet-4-20250514');
    expect(chooseProvider(draft, remembered, 'mcp').aiModel).toBe('');
  });

  it('treats a provider the draft does not know as quillex', () => {
    const remembered: RememberedModels = {};
    chooseProvider({ aiProvider: 'other', aiModel: 'm' }, remembered, 'openai');
    expect(remembered).toEqual({ quillex: 'm' });
  });
});

describe('quick prompts', () => {
  it('name the language by its tag where the reply language matters', () => {
    expect(QUICK_PROMPT_IDS).toEqual(['ocr', 'explain', 'debug', 'translate']);
    expect(quickPrompt('ocr', 'de-DE')).toBe(
      'Extract all text from this screenshot. Keep the layout and return only the text.',
    );
    expect(quickPrompt('explain', 'de-DE')).toBe(
      'Explain what this screenshot shows. Reply in the language with the BCP 47 tag "de-DE".',
    );
    expect(quickPrompt('debug', 'ja')).toBe(
      'Find the error or problem in this screenshot, explain its likely cause ' +
        'and suggest a fix. Reply in the language with the BCP 47 tag "ja".',
    );
    expect(quickPrompt('translate', 'pt-BR')).toBe(
      'Translate all text in this screenshot into the language with the BCP 47 tag "pt-BR".',
    );
  });
});

describe('reading a reply', () => {
  it.each([
    ['plain text', 'hello', 'hello'],
    ['text before reply', { text: 'a', reply: 'b' }, 'a'],
    ['reply', { reply: 'b' }, 'b'],
    ['text of another type', { text: 5, reply: 'b' }, 'b'],
    ['nothing usable', { answer: 'x' }, ''],
    ['null', null, ''],
  ])('%s', (_, answer, expected) => {
    expect(replyText(answer)).toBe(expected);
  });

  it('cuts prose and code at fence lines', () => {
    expect(splitReply('Look:\n\n```ts\nconst a = 1;\n\n```\n\nDone.  \n')).toEqual([
      { kind: 'prose', text: 'Look:' },
      { kind: 'code', text: 'const a = 1;' },
      { kind: 'prose', text: 'Done.' },
    ]);
    expect(splitReply('```\n  indented()\n```')).toEqual([{ kind: 'code', text: '  indented()' }]);
    // An indented fence counts; a fence that is never closed leaves code.
    expect(splitReply('a\n\t```py\nx\n')).toEqual([
      { kind: 'prose', text: 'a' },
      { kind: 'code', text: 'x' },
    ]);
    expect(splitReply('   \n')).toEqual([]);
  });
});

describe('the MCP configuration text', () => {
  it('is re-indented when it parses and shown as given otherwise', () => {
    expect(mcpConfigText('{"mcpServers":{"quillex":{"args":["mcp"],"command":"/q/quillex-cli"}}}')).toBe(
      '{\n  "mcpServers": {\n    "quillex": {\n      "args": [\n        "mcp"\n      ],\n' +
        '      "command": "/q/quillex-cli"\n    }\n  }\n}',
    );
    expect(mcpConfigText('{not json')).toBe('{not json');
  });
});
