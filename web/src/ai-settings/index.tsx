// The settings page's "AI & MCP" tab: the provider, its model, endpoint and
// default prompt, the provider's API key in the credential store, and what a
// local coding agent needs to connect over MCP.
import { useEffect, useRef, useState } from 'preact/hooks';
import {
  errorMessage,
  failureMessage,
  invoke,
  message,
  onWindowWake,
  translate,
  type Message,
  type Settings,
  type TextKey,
} from '../bridge';
import type { CommandAnswer } from '../bridge/commands.generated';
import type { Edit } from '../settings/fields';
import { Section, Switch } from '../settings/fields';
import {
  chooseProvider,
  mcpConfigText,
  PROVIDERS,
  providerInfo,
  providerLabelKey,
  type Provider,
  type RememberedModels,
} from './ai-text';

export * from './ai-text';

const t = (key: string, values?: Record<string, string | number>) => translate(key as TextKey, values);

export interface AiSettingsProps {
  draft: Settings;
  edit: Edit;
  native: boolean;
  onMessage: (text: Message, isError: boolean) => void;
  onPendingKeyChange: (pending: boolean) => void;
  onRegisterFlush: (flush: (() => Promise<void>) | null) => void;
}

type KeyStatus = Record<string, boolean>;
type McpInfo = CommandAnswer['mcp_setup_info'];

export function AiSettingsTab({
  draft,
  edit,
  native,
  onMessage,
  onPendingKeyChange,
  onRegisterFlush,
}: AiSettingsProps) {
  const provider = providerInfo(draft.aiProvider);
  const [keyStatus, setKeyStatus] = useState<KeyStatus | null>(null);
  const [mcp, setMcp] = useState<McpInfo | null>(null);
  const [key, setKey] = useState('');
  const [busy, setBusy] = useState(false);
  const [clearing, setClearing] = useState(false);
  const remembered = useRef<RememberedModels>({});
  const alive = useRef(true);
  const keyRef = useRef(key);
  keyRef.current = key;
  const providerRef = useRef(provider.id);
  providerRef.current = provider.id;

  const loadStatus = async () => {
    try {
      const status = await invoke('ai_key_status');
      if (alive.current) setKeyStatus(status);
    } catch (error) {
      if (alive.current) onMessage(failureMessage(error, errorMessage), true);
    }
  };
  // After a key is stored or removed, by this tab's buttons or by the
  // settings' save: the status shows it at once, then as the store holds it.
  const keyChanged = (target: string, value: string) => {
    if (!alive.current) return;
    setKeyStatus((s) => ({ ...(s ?? {}), [target]: value !== '' }));
    void loadStatus();
  };
  const loadMcp = async () => {
    try {
      const info = await invoke('mcp_setup_info');
      if (alive.current) setMcp(info);
    } catch (error) {
      if (alive.current) onMessage(failureMessage(error, errorMessage), true);
    }
  };
  useEffect(() => {
    alive.current = true;
    if (native) {
      void loadStatus();
      void loadMcp();
    }
    // The settings view stores a pending key before it saves.
    onRegisterFlush(async () => {
      const pending = keyRef.current.trim();
      if (!native || !pending || providerRef.current === 'mcp') return;
      const target = providerRef.current;
      await invoke('ai_set_key', { provider: target, key: pending });
      setKey('');
      onPendingKeyChange(false);
      keyChanged(target, pending);
    });
    // The inbox fills from the editor's windows and empties from the
    // command line, and the command line stores and removes keys; no event
    // says so, so both are read again when the window comes back.
    const stopWaking = native
      ? onWindowWake(() => {
          void loadStatus();
          void loadMcp();
        })
      : () => {};
    return () => {
      alive.current = false;
      stopWaking();
      onRegisterFlush(null);
    };
  }, [native]);

  const storeKey = async (value: string) => {
    if (busy || provider.id === 'mcp') return;
    const target = provider.id;
    setBusy(true);
    try {
      await invoke('ai_set_key', { provider: target, key: value });
      if (providerRef.current === target) setKey('');
      onPendingKeyChange(false);
      onMessage(message(value ? 'ai.keyStored' : 'ai.keyRemoved'), false);
      keyChanged(target, value);
    } catch (error) {
      onMessage(failureMessage(error, errorMessage), true);
    } finally {
      setBusy(false);
    }
  };

  const choose = (next: Provider) => {
    const change = chooseProvider(draft, remembered.current, next);
    edit('aiModel', change.aiModel);
    edit('aiProvider', change.aiProvider);
    setKey('');
    onPendingKeyChange(false);
  };

  const text = (
    name: 'aiQuillexEndpoint' | 'aiCustomEndpoint' | 'aiModel',
    label: string,
    placeholder: string,
    hint?: string,
  ) => (
    <div class="setting-row">
      <label for={`setting-${name}`}>
        <span>{label}</span>
        {hint && <small class="hint">{hint}</small>}
      </label>
      <input
        id={`setting-${name}`}
        type="text"
        data-setting={name}
        value={draft[name]}
        placeholder={placeholder}
        onInput={(e) => edit(name, (e.target as HTMLInputElement).value)}
      />
    </div>
  );

  const isMcp = provider.id === 'mcp';
  const stored = keyStatus?.[provider.id] === true;
  const showKey = native && keyStatus !== null && provider.hasKey;
  const count = mcp?.inboxCount ?? 0;
  return (
    <>
      <Section title={t('ai.sectionProvider')}>
        <p class="hint">{t('ai.providerHelp')}</p>
        <div
          class="ai-providers"
          role="radiogroup"
          aria-label={t('ai.sectionProvider')}
          style="display:grid;grid-template-columns:repeat(auto-fill,minmax(max(136px,30%),1fr));gap:8px"
        >
          {PROVIDERS.map((p) => (
            <label class={p.id === provider.id ? 'ai-provider selected' : 'ai-provider'} data-provider={p.id}>
              <input
                type="radio"
                name="ai-provider"
                value={p.id}
                checked={p.id === provider.id}
                onInput={() => choose(p.id)}
              />
              {t(providerLabelKey(p.id))}
            </label>
          ))}
        </div>
        {provider.endpointKey === 'aiQuillexEndpoint' &&
          text(
            'aiQuillexEndpoint',
            t('ai.quillexEndpoint'),
            'https://ai.example.com/v1/analyze',
            t('ai.quillexEndpointHint'),
          )}
        {provider.endpointKey === 'aiCustomEndpoint' &&
          text(
            'aiCustomEndpoint',
            t('ai.customEndpoint'),
            'http://localhost:11434/v1/chat/completions',
            t('ai.customEndpointHint'),
          )}
        {provider.hasModel && text('aiModel', t('ai.model'), provider.defaultModel || t('ai.modelDefault'))}
        {showKey && (
          <div class="setting-row ai-key" data-ai-key>
            <label for="ai-key">
              <span>
                {t('ai.apiKey')}{' '}
                <span class="badge" data-key-status>
                  {t(stored ? 'ai.keySaved' : 'ai.keyNotSet')}
                </span>
              </span>
              <small class="hint">{t('ai.apiKeyHint')}</small>
            </label>
            <input
              id="ai-key"
              type="password"
              autocomplete="off"
              value={key}
              placeholder={t('ai.keyPlaceholder')}
              disabled={!native || busy}
              onInput={(e) => {
                const value = (e.target as HTMLInputElement).value;
                setKey(value);
                onPendingKeyChange(value.trim() !== '');
              }}
              onKeyDown={(e) => {
                if (e.key === 'Enter') {
                  e.preventDefault();
                  if (key.trim() && !busy) void storeKey(key.trim());
                }
              }}
            />
            <button
              type="button"
              data-save-key
              disabled={!native || busy || !key.trim()}
              aria-busy={busy ? 'true' : 'false'}
              onClick={() => void storeKey(key.trim())}
            >
              {t('ai.saveKey')}
            </button>
            <button
              type="button"
              class="secondary"
              data-clear-key
              disabled={!native || busy || (keyStatus !== null && !stored)}
              onClick={() => void storeKey('')}
            >
              {t('ai.clearKey')}
            </button>
          </div>
        )}
        {!isMcp && (
          <div class="setting-row">
            <label for="setting-aiDefaultPrompt">{t('ai.defaultPrompt')}</label>
            <textarea
              id="setting-aiDefaultPrompt"
              data-setting="aiDefaultPrompt"
              spellcheck
              placeholder={t('ai.defaultPromptPlaceholder')}
              value={draft.aiDefaultPrompt}
              onInput={(e) => edit('aiDefaultPrompt', (e.target as HTMLTextAreaElement).value)}
            />
          </div>
        )}
      </Section>
      <Section title={t('ai.sectionMcp')}>
        <p class="hint">{t('ai.mcpHelp')}</p>
        <div class="setting-row">
          <span>{t('ai.cliPath')}</span>
          <code data-cli-path>{native ? (mcp?.cliPath ?? '…') : '—'}</code>
        </div>
        {mcp && (
          <pre class="mcp-config" data-mcp-config>
            {mcpConfigText(mcp.configJson)}
          </pre>
        )}
        <button
          type="button"
          class="secondary"
          disabled={!mcp}
          onClick={() => {
            if (!mcp) return;
            void navigator.clipboard.writeText(mcpConfigText(mcp.configJson)).then(
              () => onMessage(message('ai.mcpCopied'), false),
              (error) => onMessage(failureMessage(error, errorMessage), true),
            );
          }}
        >
          {t('ai.copyMcp')}
        </button>
        <Switch
          name="allowAgentCapture"
          draft={draft}
          edit={edit}
          disabled={!native}
          label={t('ai.allowAgentCapture')}
        />
        <div class="setting-row">
          <span data-inbox-count>{native ? t('ai.mcpInboxCount', { count }) : translate('settings.nativeOnly')}</span>
          <button
            type="button"
            class="secondary"
            disabled={!native || count === 0 || clearing}
            aria-busy={clearing ? 'true' : 'false'}
            onClick={async () => {
              setClearing(true);
              try {
                const cleared = await invoke('mcp_clear_inbox');
                onMessage(message('ai.inboxCleared', { count: cleared }), false);
                await loadMcp();
              } catch (error) {
                onMessage(failureMessage(error, errorMessage), true);
              } finally {
                if (alive.current) setClearing(false);
              }
            }}
          >
            {t('ai.clearInbox')}
          </button>
        </div>
      </Section>
    </>
  );
}
