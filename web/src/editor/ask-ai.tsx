// The Ask AI dialog: one question about the image at a time, the reply as
// prose and code, and the hand-off to the local agent inbox.
import type { RefObject } from 'preact';
import { useEffect, useRef, useState } from 'preact/hooks';
import {
  defaultModel,
  providerInfo,
  providerLabelKey,
  quickPrompt,
  QUICK_PROMPT_IDS,
  replyText,
  splitReply,
  type QuickPromptId,
} from '../ai-settings/ai-text';
import { errorMessage } from '../bridge/errors';
import { currentLanguage, fill, translate, type TextKey } from '../bridge/i18n';
import { failureMessage, message, type Message } from '../bridge/message';
import { invoke, isMac } from '../bridge/shell';
import { useFocusOnOpen } from './focus-on-open';

export interface AskAiSettings {
  aiProvider: string;
  aiModel: string;
  aiDefaultPrompt: string;
}

export interface AskAiProps {
  settings: AskAiSettings;
  // The image as a PNG data URL: the framed composition or the flattened crop.
  image: () => Promise<string>;
  // Runs the agent output; the message of a failure, or null.
  sendToAgent: () => Promise<Message | null>;
  onClose: () => void;
}

// The prompt sent: the typed text, else the default prompt, trimmed.
export function askPrompt(typed: string, fallback: string): string {
  return typed.trim() || fallback.trim();
}

export function askRequest(settings: AskAiSettings, dataUrl: string, prompt: string) {
  const provider = providerInfo(settings.aiProvider).id;
  return { dataUrl, prompt, provider, model: settings.aiModel.trim() || defaultModel(provider) };
}

const CHIP: Record<QuickPromptId, TextKey> = {
  ocr: 'ai.quick.ocr',
  explain: 'ai.quick.explain',
  debug: 'ai.quick.debug',
  translate: 'ai.quick.translate',
};

export function AskAiDialog({ settings, image, sendToAgent, onClose }: AskAiProps) {
  const [prompt, setPrompt] = useState(settings.aiDefaultPrompt);
  const [reply, setReply] = useState<string | null>(null);
  const [error, setError] = useState<Message | null>(null);
  const [running, setRunning] = useState(false);
  const [copied, setCopied] = useState(false);
  const ticket = useRef(0);
  useEffect(
    () => () => {
      ticket.current++;
    },
    [],
  );
  const provider = providerInfo(settings.aiProvider).id;
  const mcp = provider === 'mcp';

  const ask = async (text: string) => {
    const n = ++ticket.current;
    setRunning(true);
    setError(null);
    setReply(null);
    setCopied(false);
    try {
      const answer = await invoke('ai_ask_image', { request: askRequest(settings, await image(), text) });
      if (n !== ticket.current) return;
      const body = replyText(answer);
      if (body.trim() === '') setError(() => message('ai.emptyReply'));
      else setReply(body);
    } catch (e) {
      if (n === ticket.current) setError(() => failureMessage(e, errorMessage));
    } finally {
      if (n === ticket.current) setRunning(false);
    }
  };

  const send = async () => {
    const n = ++ticket.current;
    setRunning(true);
    setError(null);
    const failure = await sendToAgent();
    if (n !== ticket.current) return;
    setRunning(false);
    if (failure === null) onClose();
    else setError(() => failure);
  };

  const canAsk = !running && askPrompt(prompt, settings.aiDefaultPrompt) !== '';
  // The prompt takes the focus; with the agent inbox alone, the close button.
  const first = useFocusOnOpen<HTMLElement>();
  return (
    <div
      class="editor-dialog editor-ask"
      role="dialog"
      aria-modal="true"
      aria-labelledby="editor-ask-title"
      onKeyDown={(e) => {
        e.stopPropagation();
        if (e.key === 'Escape') onClose();
      }}
    >
      <header class="editor-ask-head">
        <h2 id="editor-ask-title">{translate('ai.panelTitle')}</h2>
        <span class="editor-badge">{translate(providerLabelKey(provider))}</span>
        <button
          ref={mcp ? (first as RefObject<HTMLButtonElement>) : undefined}
          type="button"
          class="dock-button"
          aria-label={translate('ai.close')}
          onClick={onClose}
        >
          ×
        </button>
      </header>
      {mcp ? (
        <p class="editor-hint">{translate('ai.mcpModeHint')}</p>
      ) : (
        <>
          <div class="editor-choice" role="group">
            {QUICK_PROMPT_IDS.map((id) => (
              <button
                type="button"
                key={id}
                class="dock-button"
                disabled={running}
                onClick={() => {
                  setPrompt(translate(CHIP[id]));
                  void ask(quickPrompt(id, currentLanguage()));
                }}
              >
                {translate(CHIP[id])}
              </button>
            ))}
          </div>
          <textarea
            ref={first as RefObject<HTMLTextAreaElement>}
            rows={3}
            value={prompt}
            aria-label={translate('ai.panelTitle')}
            placeholder={fill(translate('ai.promptPlaceholder'), { keys: isMac ? '⌘+Enter' : 'Ctrl+Enter' })}
            onInput={(e) => setPrompt((e.target as HTMLTextAreaElement).value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter' && (e.ctrlKey || e.metaKey) && canAsk) {
                e.preventDefault();
                void ask(askPrompt(prompt, settings.aiDefaultPrompt));
              }
            }}
          />
        </>
      )}
      <div class="editor-ask-reply" aria-live="polite">
        {running && <p>{translate('ai.asking')}</p>}
        {error && <p class="editor-error">{error()}</p>}
        {reply !== null &&
          splitReply(reply).map((part, i) =>
            part.kind === 'code' ? (
              <pre key={i} dir="ltr">
                <code>{part.text}</code>
              </pre>
            ) : (
              <p key={i}>{part.text}</p>
            ),
          )}
      </div>
      <div class="editor-dialog-buttons">
        <button
          type="button"
          onClick={() => {
            onClose();
            void invoke('open_settings_tab', { tab: 'ai' }).catch(() => {});
          }}
        >
          {translate('ai.openSettings')}
        </button>
        {reply !== null && (
          <button
            type="button"
            onClick={() => {
              void navigator.clipboard?.writeText(reply).then(
                () => setCopied(true),
                () => {},
              );
            }}
          >
            {translate(copied ? 'ai.copiedReply' : 'ai.copyReply')}
          </button>
        )}
        <button type="button" class={mcp ? 'is-primary' : ''} disabled={running} onClick={() => void send()}>
          {translate('ai.sendToMcp')}
        </button>
        {!mcp && (
          <button
            type="button"
            class="is-primary"
            disabled={!canAsk}
            data-action="ask"
            onClick={() => void ask(askPrompt(prompt, settings.aiDefaultPrompt))}
          >
            {translate('ai.askButton')}
          </button>
        )}
      </div>
    </div>
  );
}
