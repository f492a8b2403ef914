// A document review state as the back end answers it, with the given fields changed.
import type { ReviewState } from '../src/document-review/logic';
import { DEFAULT_PDF_OPTIONS } from '../src/document-settings/options';

export const reviewState = (fields: Partial<ReviewState> = {}): ReviewState => ({
  id: 's1',
  phase: 'ready',
  title: null,
  progress: [0, 0],
  error: null,
  documentId: 'd1',
  pages: [],
  sections: [],
  needsPassword: false,
  wrongPassword: false,
  pageCount: null,
  noText: false,
  exporting: false,
  exported: false,
  warnings: [],
  pdf: structuredClone(DEFAULT_PDF_OPTIONS),
  ...fields,
});
