// The smallest console program: the baseline of a process start under the same Wine.
int wmain() {
    return 0;
}
