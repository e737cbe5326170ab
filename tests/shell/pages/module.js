// Loads only when served with a JavaScript content type: module scripts are checked strictly.
export const loaded = 'module loaded';
