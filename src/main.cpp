// Entry of the Palmora desktop client.

int main() { return 0; }
