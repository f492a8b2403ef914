// The shared module: what several views use, loaded once per window.
export * from './shell';
export * from './i18n';
export * from './errors';
export * from './settings';
export * from './recording-options';
export * from './api';
export * from './dom';
export * from './theme';
export * from './editor-keys';
export * from './wake';
export * from './message';
