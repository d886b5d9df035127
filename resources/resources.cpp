// Keeps the resource library non-empty; the compiled resources are linked in as objects by Qt's CMake.
namespace orvik {
int resourcesLinked = 1;
}
