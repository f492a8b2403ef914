// The comparison sheet of the exported area as a PNG, as both views save it.
import { fill, translate, type TextKey } from '../bridge/i18n';
import { drawSheet } from './comparison';
import { strokesInCrop } from './crop';
import type { Stroke } from './model';
import { encodePng } from './png';
import { drawStrokes } from './render';
import { createSurface, shrinkSurface, surfaceContext } from './surface';
import type { VisionMode } from './vision';
import type { Rect } from '../capture/geometry';

// The name of each colour-vision mode, as the menu and the sheet show it.
export const VISION_LABEL: Record<VisionMode, TextKey> = {
  off: 'editor.vision.off',
  deuteranopia: 'editor.vision.deuteranopia',
  protanopia: 'editor.vision.protanopia',
  tritanopia: 'editor.vision.tritanopia',
};

export async function comparisonSheetPng(
  picture: CanvasImageSource,
  strokes: readonly Stroke[],
  crop: Rect,
): Promise<Uint8Array> {
  const base = createSurface(crop.width, crop.height);
  const sheet = (() => {
    try {
      const ctx = surfaceContext(base);
      ctx.drawImage(picture, -crop.x, -crop.y);
      drawStrokes(ctx, strokesInCrop(strokes, crop));
      return drawSheet(
        base,
        {
          note: translate('editor.vision.note'),
          caption: (mode) =>
            mode === 'off'
              ? translate('editor.vision.original')
              : fill(translate('editor.vision.simulated'), { name: translate(VISION_LABEL[mode]) }),
        },
        createSurface,
      );
    } finally {
      shrinkSurface(base);
    }
  })();
  try {
    return await encodePng(
      surfaceContext(sheet).getImageData(0, 0, sheet.width, sheet.height).data,
      sheet.width,
      sheet.height,
    );
  } finally {
    shrinkSurface(sheet);
  }
}
