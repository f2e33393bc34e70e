// Only injected when prototype freezing is switched on.
Object.freeze(Object.prototype);
