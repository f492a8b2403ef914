// The AI providers as the settings tab shows them, and the small text
// functions the Ask AI dialog uses: default models, quick prompts, reading a
// reply and cutting it into prose and code.
import type { TextKey } from '../bridge';

export type Provider = 'quillex' | 'openai' | 'anthropic' | 'gemini' | 'custom' | 'mcp';

export interface ProviderInfo {
  id: Provider;
  defaultModel: string;
  hasModel: boolean;
  hasKey: boolean;
  endpointKey: 'aiQuillexEndpoint' | 'aiCustomEndpoint' | null;
}

// In the order the tab shows them.
export const PROVIDERS: readonly ProviderInfo[] = [
  { id: 'quillex', defaultModel: '', hasModel: true, hasKey: true, endpointKey: 'aiQuillexEndpoint' },
  { id: 'openai', defaultModel: 'gpt-4o-mini', hasModel: true, hasKey: true, endpointKey: null },
  { id: 'anthropic', defaultModel: 'claude-sonnet-4-20250514', hasModel: true, hasKey: true, endpointKey: null },
  { id: 'gemini', defaultModel: 'gemini-2.5-flash', hasModel: true, hasKey: true, endpointKey: null },
  { id: 'custom', defaultModel: 'llama3.2-vision', hasModel: true, hasKey: true, endpointKey: 'aiCustomEndpoint' },
  { id: 'mcp', defaultModel: '', hasModel: false, hasKey: false, endpointKey: null },
];

export function providerInfo(id: string): ProviderInfo {
  return PROVIDERS.find((p) => p.id === id) ?? PROVIDERS[0];
}

export function providerLabelKey(id: Provider): TextKey {
  return `ai.provider.${id}` as TextKey;
}

export function defaultModel(provider: string): string {
  return PROVIDERS.find((p) => p.id === provider)?.defaultModel ?? '';
}

export const QUICK_PROMPT_IDS = ['ocr', 'explain', 'debug', 'translate'] as const;
export type QuickPromptId = (typeof QUICK_PROMPT_IDS)[number];

export function quickPrompt(id: QuickPromptId, languageTag: string): string {
  const tag = `"${languageTag}".`;
  const replyIn = `Reply in the language with the BCP 47 tag ${tag}`;
  switch (id) {
    case 'ocr':
      return 'Extract all text from this screenshot. Keep the layout and return only the text.';
    case 'explain':
      return `Explain what this screenshot shows. ${replyIn}`;
    case 'debug':
      return `Find the error or problem in this screenshot, explain its likely cause and suggest a fix. ${replyIn}`;
    case 'translate':
      return `Translate all text in this screenshot into the language with the BCP 47 tag ${tag}`;
  }
}

// The answer itself when it is text, else its `text`, else its `reply`.
export function replyText(answer: unknown): string {
  if (typeof answer === 'string') return answer;
  if (answer && typeof answer === 'object') {
    const record = answer as Record<string, unknown>;
    if (typeof record.text === 'string') return record.text;
    if (typeof record.reply === 'string') return record.reply;
  }
  return '';
}

export interface ReplyPart {
  kind: 'prose' | 'code';
  text: string;
}

const FENCE = /^[ \t]*```.*$/;

// Cut at fence lines; parts alternate prose and code, the first is prose.
export function splitReply(text: string): ReplyPart[] {
  const parts: ReplyPart[] = [];
  let kind: ReplyPart['kind'] = 'prose';
  let lines: string[] = [];
  const flush = () => {
    const body = lines
      .join('\n')
      .replace(/^(?:[ \t]*\r?\n)+/, '')
      .replace(/\s+$/, '');
    if (body) parts.push({ kind, text: body });
    lines = [];
  };
  for (const line of text.split('\n')) {
    if (FENCE.test(line.replace(/\r$/, ''))) {
      flush();
      kind = kind === 'prose' ? 'code' : 'prose';
    } else {
      lines.push(line);
    }
  }
  flush();
  return parts;
}

// The models typed per provider in this visit of the tab.
export type RememberedModels = Partial<Record<Provider, string>>;

// The draft's provider and model after choosing `next`: the old provider's
// model is remembered, the new one's is the remembered or default model.
export function chooseProvider(
  draft: { aiProvider: string; aiModel: string },
  remembered: RememberedModels,
  next: Provider,
): { aiProvider: Provider; aiModel: string } {
  const current = providerInfo(draft.aiProvider).id;
  remembered[current] = draft.aiModel;
  return { aiProvider: next, aiModel: remembered[next] ?? defaultModel(next) };
}

// The configuration to copy: re-indented by two spaces when it parses.
export function mcpConfigText(configJson: string): string {
  try {
    return JSON.stringify(JSON.parse(configJson), null, 2);
  } catch {
    return configJson;
  }
}
