// The editor's paint path on a busy capture: 200 annotations of every kind
// over a 1920x1080 picture, redrawn frame by frame while a stroke is being
// drawn (as during a drag), then the export of a 3840x2160 capture with the
// same annotations. Reports the median frame time and the export time.
import { benchReport } from './report';
import { EditorPainter } from '../src/editor/canvas';
import { flatten } from '../src/editor/export';
import { drawStrokes } from '../src/editor/render';
import type { Stroke, Tool } from '../src/editor/model';
import { createSurface, surfaceContext } from '../src/editor/surface';

const FRAMES = 120;

function picture(width: number, height: number): HTMLCanvasElement {
  const canvas = createSurface(width, height);
  const g = surfaceContext(canvas);
  const sky = g.createLinearGradient(0, 0, width, height);
  sky.addColorStop(0, '#1d3b34');
  sky.addColorStop(1, '#c9d7ff');
  g.fillStyle = sky;
  g.fillRect(0, 0, width, height);
  g.fillStyle = '#f4f7f5';
  for (let i = 0; i < 40; i++) g.fillRect((i * 97) % width, (i * 53) % height, width / 12, height / 20);
  return canvas;
}

// A fixed mix of annotations spread over the picture, scaled to its size.
function annotations(width: number): Stroke[] {
  const tools: Tool[] = [
    'pen',
    'arrow',
    'rectangle',
    'ellipse',
    'highlight',
    'text',
    'marker',
    'line',
    'block_highlight',
    'bubble',
    'ruler',
    'pointer',
    'contrast',
  ];
  const k = width / 1920;
  const out: Stroke[] = [];
  for (let i = 0; i < 196; i++) {
    const tool = tools[i % tools.length];
    const x = ((i * 137) % 1800) * k,
      y = ((i * 71) % 1000) * k;
    const base = { tool, color: ['#fa5f55', '#2fbf71', '#4da3ff'][i % 3], width: 2 + (i % 6), scale: k };
    const span = [
      { x, y },
      { x: x + 90 * k, y: y + 50 * k },
    ];
    if (tool === 'pen' || tool === 'highlight') {
      out.push({
        ...base,
        points: Array.from({ length: 24 }, (_, j) => ({ x: x + j * 4 * k, y: y + Math.sin(j / 3) * 12 * k })),
      });
    } else if (tool === 'text' || tool === 'bubble') {
      out.push({ ...base, points: span, text: `Note ${i}\nsecond line` });
    } else if (tool === 'marker') {
      out.push({ ...base, points: [span[0]], number: i });
    } else if (tool === 'pointer') {
      out.push({ ...base, points: [span[0]], pointer: { shape: 'arrow' } });
    } else if (tool === 'contrast') {
      out.push({ ...base, points: span, contrast: { foreground: '#222222', background: '#f4f7f5' } });
    } else {
      out.push({ ...base, points: span });
    }
  }
  // the effects that read the canvas: a redaction, a smart erase, a magnifier and a spotlight
  out.splice(20, 0, {
    tool: 'pixelate',
    redactionStyle: 'pixelate',
    color: '#000000',
    width: 4,
    scale: k,
    points: [
      { x: 300 * k, y: 300 * k },
      { x: 700 * k, y: 500 * k },
    ],
  });
  out.splice(60, 0, {
    tool: 'erase',
    color: '#000000',
    width: 4,
    scale: k,
    points: [
      { x: 900 * k, y: 200 * k },
      { x: 1000 * k, y: 260 * k },
    ],
  });
  out.splice(100, 0, {
    tool: 'magnifier',
    color: '#fa5f55',
    width: 4,
    scale: k,
    points: [
      { x: 1200 * k, y: 600 * k },
      { x: 1300 * k, y: 660 * k },
      { x: 1500 * k, y: 700 * k },
    ],
  });
  out.splice(140, 0, {
    tool: 'spotlight',
    color: '#fa5f55',
    width: 4,
    scale: k,
    points: [
      { x: 100 * k, y: 100 * k },
      { x: 1700 * k, y: 950 * k },
    ],
  });
  return out;
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[values.length >> 1];

async function redraw(): Promise<number> {
  const image = picture(1920, 1080);
  const strokes = annotations(1920);
  const view = document.getElementById('view') as HTMLCanvasElement;
  view.width = 1920;
  view.height = 1080;
  view.style.width = '960px';
  const ctx = view.getContext('2d', { willReadFrequently: true })!;
  const painter = new EditorPainter();
  const times: number[] = [];
  for (let frame = 0; frame <= FRAMES; frame++) {
    // the stroke being drawn grows each frame, as while dragging
    const drawing: Stroke = {
      tool: 'rectangle',
      color: '#fa5f55',
      width: 4,
      scale: 1,
      points: [
        { x: 400, y: 400 },
        { x: 420 + frame * 4, y: 430 + frame * 2 },
      ],
    };
    const started = performance.now();
    painter.paintStrokes(ctx, image, strokes, [drawing]);
    ctx.getImageData(0, 0, 1, 1); // wait for the drawing to be done
    const took = performance.now() - started;
    if (frame > 0) times.push(took); // the first frame builds the composite
    await new Promise(requestAnimationFrame);
  }
  return median(times);
}

async function exportLarge(): Promise<[number, number]> {
  const image = picture(3840, 2160);
  const strokes = annotations(3840);
  const started = performance.now();
  await flatten(image, strokes, false);
  const total = performance.now() - started;
  // the same drawing without the PNG encoding, to show where the time goes
  const canvas = createSurface(3840, 2160);
  const ctx = surfaceContext(canvas);
  const drawStarted = performance.now();
  ctx.drawImage(image, 0, 0);
  drawStrokes(ctx, strokes);
  ctx.getImageData(0, 0, 1, 1);
  const draw = performance.now() - drawStarted;
  return [total, draw];
}

async function run(): Promise<void> {
  try {
    const frameMs = await redraw();
    const [exportMs, exportDrawMs] = await exportLarge();
    await benchReport({ frameMs, exportMs, exportDrawMs });
  } catch (error) {
    await benchReport({ error: String(error) });
  }
}

void run();
