// An AudioWorkletGlobalScope loads this glue as a module script, where its
// top-level names stay private to it: there the factory is handed to the
// scope's global object for the worklet's own module to find.
if (typeof module !== 'object' && typeof globalThis === 'object') globalThis.createTamzel = createTamzel;
