/** This package's own version; it changes with every release of the client. */
export const CLIENT_VERSION = "0.2.0";
