// The PDF options editor and the settings section around it. Every change
// hands a normalised copy to the caller; number fields take their value when
// left or confirmed.
import { useState } from 'preact/hooks';
import { translate, type TextKey } from '../bridge';
import { NumberInput, numberFieldValue } from '../view/number-input';
import { SwitchInput } from '../view/switch';
import {
  ALIGNS,
  JPEG_ON_QUALITY,
  NAMED_SIZES,
  NEW_BAND,
  NEW_CUSTOM_SIZE,
  newWatermark,
  normalizePdfOptions,
  typedFieldText,
  type Band,
  type DocumentSettings,
  type PdfOptions,
} from './options';

const t = (key: string) => translate(key as TextKey);

function NumberField({
  id,
  label,
  value,
  low,
  high,
  step,
  whole = true,
  onValue,
}: {
  id: string;
  label: string;
  value: number;
  low: number;
  high: number;
  step: number;
  whole?: boolean;
  onValue: (value: number) => void;
}) {
  return (
    <div class="setting-row">
      <label for={id}>{label}</label>
      <NumberInput
        id={id}
        min={low}
        max={high}
        step={step}
        value={value}
        onCommit={(text) => {
          const next = numberFieldValue(text, value, low, high, whole);
          if (next !== value) onValue(next);
        }}
      />
    </div>
  );
}

// A text stored at every keystroke unless it is blank (the last non-blank
// text stays); the field keeps what was typed around it, and a field left
// blank shows again the text that stays.
function TextField({
  id,
  limit,
  value,
  placeholder,
  onText,
}: {
  id: string;
  limit: number;
  value: string;
  placeholder?: string;
  onText: (text: string) => void;
}) {
  const [typed, setTyped] = useState<string | null>(null);
  return (
    <input
      id={id}
      type="text"
      maxLength={limit}
      placeholder={placeholder}
      value={typedFieldText(typed, value)}
      onInput={(e) => {
        const text = (e.target as HTMLInputElement).value;
        setTyped(text);
        if (text.trim()) onText(text);
      }}
      onBlur={() => {
        if (typed !== null && !typed.trim()) setTyped(null);
      }}
    />
  );
}

function Choice<V extends string>({
  id,
  label,
  value,
  options,
  onValue,
}: {
  id: string;
  label: string;
  value: V;
  options: Array<[V, string]>;
  onValue: (value: V) => void;
}) {
  return (
    <div class="setting-row">
      <label for={id}>{label}</label>
      <select id={id} value={value} onChange={(e) => onValue((e.target as HTMLSelectElement).value as V)}>
        {options.map(([v, text]) => (
          <option value={v}>{text}</option>
        ))}
      </select>
    </div>
  );
}

function Colour({
  id,
  label,
  value,
  onValue,
}: {
  id: string;
  label: string;
  value: string;
  onValue: (v: string) => void;
}) {
  return (
    <div class="setting-row">
      <label for={id}>{label}</label>
      <input
        id={id}
        type="color"
        value={value}
        onInput={(e) => onValue((e.target as HTMLInputElement).value.toLowerCase())}
      />
    </div>
  );
}

function Toggle({
  id,
  label,
  checked,
  onValue,
}: {
  id: string;
  label: string;
  checked: boolean;
  onValue: (v: boolean) => void;
}) {
  return (
    <div class="setting-row">
      <label for={id}>{label}</label>
      <SwitchInput id={id} checked={checked} onSwitch={onValue} />
    </div>
  );
}

function BandFields({
  name,
  band,
  onBand,
}: {
  name: 'header' | 'footer';
  band: Band | null;
  onBand: (b: Band | null) => void;
}) {
  const id = (part: string) => `pdf-${name}-${part}`;
  return (
    <fieldset class="pdf-group">
      <legend>{t(`doc.options.${name}`)}</legend>
      <Toggle
        id={id('show')}
        label={t('doc.options.show')}
        checked={band !== null}
        onValue={(on) => onBand(on ? { ...NEW_BAND, ...(band ?? {}) } : null)}
      />
      {band && (
        <>
          <div class="setting-row">
            <label for={id('text')}>
              <span>{t('doc.options.text')}</span>
              <small class="hint">{t('doc.options.templateHint')}</small>
            </label>
            <TextField
              id={id('text')}
              limit={512}
              placeholder="{title} - {url}"
              value={band.template}
              onText={(template) => onBand({ ...band, template })}
            />
          </div>
          <Choice
            id={id('align')}
            label={t('doc.options.align')}
            value={band.align}
            options={ALIGNS.map((a) => [a, t(`doc.options.align.${a}`)])}
            onValue={(align) => onBand({ ...band, align })}
          />
          <NumberField
            id={id('size')}
            label={t('doc.options.sizePt')}
            value={band.sizePt}
            low={4}
            high={72}
            step={1}
            onValue={(sizePt) => onBand({ ...band, sizePt })}
          />
          <Colour
            id={id('colour')}
            label={t('doc.options.colour')}
            value={band.color}
            onValue={(color) => onBand({ ...band, color })}
          />
        </>
      )}
    </fieldset>
  );
}

export function PdfOptionsEditor({ options, onChange }: { options: PdfOptions; onChange: (next: PdfOptions) => void }) {
  const set = (change: Partial<PdfOptions>) => onChange(normalizePdfOptions({ ...options, ...change }));
  const custom = typeof options.pageSize === 'object' ? options.pageSize.custom : null;
  const w = options.watermark;
  return (
    <div class="pdf-options">
      <fieldset class="pdf-group">
        <legend>{t('doc.options.layout')}</legend>
        <Choice
          id="pdf-page-size"
          label={t('doc.options.pageSize')}
          value={custom ? 'custom' : (options.pageSize as string)}
          options={[
            ...NAMED_SIZES.map((s): [string, string] => [s, t(`doc.options.size.${s}`)]),
            ['custom', t('doc.options.size.custom')],
          ]}
          onValue={(size) =>
            set({ pageSize: size === 'custom' ? structuredClone(NEW_CUSTOM_SIZE) : (size as PdfOptions['pageSize']) })
          }
        />
        {custom && (
          <>
            <NumberField
              id="pdf-width"
              label={t('doc.options.widthMm')}
              value={custom.widthMm}
              low={20}
              high={2000}
              step={1}
              onValue={(widthMm) => set({ pageSize: { custom: { ...custom, widthMm } } })}
            />
            <NumberField
              id="pdf-height"
              label={t('doc.options.heightMm')}
              value={custom.heightMm}
              low={20}
              high={2000}
              step={1}
              onValue={(heightMm) => set({ pageSize: { custom: { ...custom, heightMm } } })}
            />
          </>
        )}
        <Choice
          id="pdf-orientation"
          label={t('doc.options.orientation')}
          value={options.orientation}
          options={[
            ['portrait', t('doc.options.portrait')],
            ['landscape', t('doc.options.landscape')],
          ]}
          onValue={(orientation) => set({ orientation })}
        />
        <NumberField
          id="pdf-margin"
          label={t('doc.options.marginMm')}
          value={options.marginMm}
          low={0}
          high={50}
          step={1}
          onValue={(marginMm) => set({ marginMm })}
        />
        <Colour
          id="pdf-background"
          label={t('doc.options.background')}
          value={options.background}
          onValue={(background) => set({ background })}
        />
        <Choice
          id="pdf-split"
          label={t('doc.options.split')}
          value={options.split}
          options={[
            ['smart', t('doc.options.split.smart')],
            ['pages', t('doc.options.split.pages')],
            ['single', t('doc.options.split.single')],
          ]}
          onValue={(split) => set({ split })}
        />
      </fieldset>
      <fieldset class="pdf-group">
        <legend>{t('doc.options.content')}</legend>
        <Choice
          id="pdf-text-layer"
          label={t('doc.options.textLayer')}
          value={options.textLayer}
          options={[
            ['auto', t('doc.options.textLayer.auto')],
            ['ocr', t('doc.options.textLayer.ocr')],
            ['none', t('doc.options.textLayer.none')],
          ]}
          onValue={(textLayer) => set({ textLayer })}
        />
        <Toggle
          id="pdf-links"
          label={t('doc.options.links')}
          checked={options.links}
          onValue={(links) => set({ links })}
        />
        <Toggle
          id="pdf-jpeg"
          label={t('doc.options.jpeg')}
          checked={options.jpegQuality !== null}
          onValue={(on) => set({ jpegQuality: on ? JPEG_ON_QUALITY : null })}
        />
        {options.jpegQuality !== null && (
          <NumberField
            id="pdf-jpeg-quality"
            label={t('doc.options.jpegQuality')}
            value={options.jpegQuality}
            low={1}
            high={100}
            step={1}
            onValue={(jpegQuality) => set({ jpegQuality })}
          />
        )}
        <p class="hint">{t('doc.options.latinNote')}</p>
      </fieldset>
      <BandFields name="header" band={options.header} onBand={(header) => set({ header })} />
      <BandFields name="footer" band={options.footer} onBand={(footer) => set({ footer })} />
      <fieldset class="pdf-group">
        <legend>{t('doc.options.watermark')}</legend>
        <Toggle
          id="pdf-watermark-show"
          label={t('doc.options.show')}
          checked={w !== null}
          onValue={(on) => set({ watermark: on ? newWatermark(t('doc.options.watermarkDefault')) : null })}
        />
        {w && (
          <>
            <div class="setting-row">
              <label for="pdf-watermark-text">{t('doc.options.text')}</label>
              <TextField
                id="pdf-watermark-text"
                limit={256}
                value={w.text}
                onText={(text) => set({ watermark: { ...w, text } })}
              />
            </div>
            <NumberField
              id="pdf-watermark-opacity"
              label={t('doc.options.opacity')}
              value={Math.round(w.opacity * 100)}
              low={0}
              high={100}
              step={5}
              onValue={(percent) => set({ watermark: { ...w, opacity: percent / 100 } })}
            />
            <NumberField
              id="pdf-watermark-size"
              label={t('doc.options.sizePt')}
              value={w.sizePt}
              low={8}
              high={200}
              step={1}
              onValue={(sizePt) => set({ watermark: { ...w, sizePt } })}
            />
            <NumberField
              id="pdf-watermark-angle"
              label={t('doc.options.angle')}
              value={w.angleDeg}
              low={-180}
              high={180}
              step={5}
              onValue={(angleDeg) => set({ watermark: { ...w, angleDeg } })}
            />
            <Colour
              id="pdf-watermark-colour"
              label={t('doc.options.colour')}
              value={w.color}
              onValue={(color) => set({ watermark: { ...w, color } })}
            />
          </>
        )}
      </fieldset>
    </div>
  );
}

// The settings view's section: the page resolution and the default options.
export function DocumentSettingsSection({
  value,
  onChange,
}: {
  value: DocumentSettings;
  onChange: (next: DocumentSettings) => void;
}) {
  const keep = (change: Partial<DocumentSettings>) => onChange({ ...value, ...change });
  return (
    <section class="settings-section" data-document-settings>
      <h3>{t('doc.settings.title')}</h3>
      <p class="hint">{t('doc.settings.hint')}</p>
      <NumberField
        id="document-dpi"
        label={t('doc.settings.dpi')}
        value={value.dpi}
        low={72}
        high={600}
        step={1}
        onValue={(dpi) => keep({ dpi })}
      />
      <PdfOptionsEditor options={value.pdf} onChange={(pdf) => keep({ pdf })} />
    </section>
  );
}
