// The SVG resources are attached to this library by CMake; this file only
// gives the library an object of its own.
namespace zorv {
int assets_version() { return 1; }
}
