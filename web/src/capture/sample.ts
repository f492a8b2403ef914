// The demonstration's picture: a mock workspace with the editor's keys.
import { translate } from '../bridge';

export const SAMPLE_WIDTH = 1600;
export const SAMPLE_HEIGHT = 1000;

export function drawSample(): HTMLCanvasElement {
  const canvas = document.createElement('canvas');
  canvas.width = SAMPLE_WIDTH;
  canvas.height = SAMPLE_HEIGHT;
  const g = canvas.getContext('2d')!;
  const sky = g.createLinearGradient(0, 0, SAMPLE_WIDTH, SAMPLE_HEIGHT);
  sky.addColorStop(0, '#1d3b34');
  sky.addColorStop(1, '#3f6b5a');
  g.fillStyle = sky;
  g.fillRect(0, 0, SAMPLE_WIDTH, SAMPLE_HEIGHT);
  // a window with a title bar, a sidebar and a few cards
  g.fillStyle = '#f4f7f5';
  g.fillRect(160, 120, 1280, 760);
  g.fillStyle = '#dfe7e2';
  g.fillRect(160, 120, 1280, 44);
  g.fillStyle = '#e9efeb';
  g.fillRect(160, 164, 260, 716);
  for (const [i, colour] of ['#e5534b', '#e5a84b', '#57ab5a'].entries()) {
    g.fillStyle = colour;
    g.beginPath();
    g.arc(188 + i * 24, 142, 7, 0, Math.PI * 2);
    g.fill();
  }
  g.fillStyle = '#17332b';
  g.font = '600 34px sans-serif';
  g.fillText(translate('editor.demoTitle'), 470, 240);
  g.font = '22px sans-serif';
  g.fillStyle = '#3d5a50';
  g.fillText(translate('editor.demoBody'), 470, 290);
  g.fillText(translate('editor.demoKeys'), 470, 330);
  const cards = ['#b4efd9', '#ffd59e', '#c9d7ff'];
  cards.forEach((colour, i) => {
    g.fillStyle = colour;
    g.fillRect(470 + i * 310, 400, 280, 200);
    g.fillStyle = 'rgba(23, 51, 43, 0.7)';
    g.fillRect(500 + i * 310, 440, 180, 16);
    g.fillRect(500 + i * 310, 472, 220, 12);
    g.fillRect(500 + i * 310, 496, 140, 12);
  });
  for (let i = 0; i < 6; i++) {
    g.fillStyle = i === 1 ? '#b4efd9' : '#cfdad4';
    g.fillRect(184, 200 + i * 56, 212, 36);
  }
  return canvas;
}
