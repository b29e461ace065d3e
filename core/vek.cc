// Placeholder until the executive lands.
