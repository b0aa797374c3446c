// lifecycle_peer's "fork" on Windows: there is no fork.
int ForkedChildExit() {
  return -1;
}
