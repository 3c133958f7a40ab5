/* write_frame FILE: writes the file's bytes to standard output in one write
   and ends. The yardstick for korvacfg's start: the least a program can do to
   put the same first frame on the terminal. */
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv) {
  static char frame[1 << 16];
  if (argc < 2) return 2;
  int fd = open(argv[1], O_RDONLY);
  if (fd < 0) return 1;
  ssize_t size = read(fd, frame, sizeof frame);
  close(fd);
  if (size <= 0) return 1;
  return write(1, frame, (size_t)size) == size ? 0 : 1;
}
