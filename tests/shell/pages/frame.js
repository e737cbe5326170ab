// An iframe of the application's own origin: it gets no bridge script, so it has no secret.
(async () => {
  const seen = { bridge: typeof window.rovuShell };
  try {
    await window.webkit.messageHandlers.rovu.postMessage({ secret: 'guess', name: 'frame_echo', args: {} });
    seen.forged = 'resolved';
  } catch (error) {
    seen.forged = typeof error === 'string' ? error : String(error && error.message);
  }
  parent.postMessage({ frame: seen }, '*');
})();
