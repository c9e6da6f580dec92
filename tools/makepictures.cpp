// Draws the configurator's pictures: the four font pictures from the glyph
// table in glyphs.h and the 320x240 background, a space scene. Everything is
// computed from fixed numbers, so a rerun gives the same pictures.
//
//   makepictures DIR   writes DIR/fonts/font_{wh,ye,bl,gr}.png and
//                      DIR/images/background.png
#include <png.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "glyphs.h"

using pictures::rgb;

namespace {

// An 8-bit RGB picture.
struct picture {
    int w, h;
    std::vector<uint8_t> bytes;
    picture(int width, int height, rgb fill) : w(width), h(height), bytes(size_t(w) * h * 3) {
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                set(x, y, fill);
    }
    void set(int x, int y, rgb c) {
        uint8_t *p = &bytes[(size_t(y) * w + x) * 3];
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
    }
};

bool writepng(const std::string &path, const picture &pic) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(pic.w);
    image.height = png_uint_32(pic.h);
    image.format = PNG_FORMAT_RGB;
    if (!png_image_write_to_file(&image, path.c_str(), 0, pic.bytes.data(), pic.w * 3, nullptr)) {
        std::fprintf(stderr, "makepictures: cannot write %s: %s\n", path.c_str(), image.message);
        return false;
    }
    return true;
}

bool makedir(const std::string &path) {
    if (mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "makepictures: cannot create %s: %s\n", path.c_str(),
                     std::strerror(errno));
        return false;
    }
    return true;
}

// ---- Fonts ---------------------------------------------------------------

bool isink(const pictures::glyph &g, int row, int col) {
    return row >= 0 && row < pictures::glyphrows && col >= 0 && col < pictures::inkwidth(g) &&
           g.rows[row][col] == '#';
}

// A marker column, then each glyph's body followed by another marker column.
// Row 0 holds the markers; the glyph rows follow below it.
picture fontpicture(rgb ink) {
    int width = 1;
    for (const pictures::glyph &g : pictures::glyphs)
        width += pictures::bodywidth(g) + 1;
    picture pic(width, pictures::glyphrows + 1, pictures::transparent);

    int x = 0;
    pic.set(x, 0, pictures::marker);
    for (const pictures::glyph &g : pictures::glyphs) {
        const int body = x + 1;
        for (int row = 0; row < pictures::glyphrows; row++)
            for (int col = 0; col < pictures::bodywidth(g); col++) {
                if (isink(g, row, col))
                    pic.set(body + col, row + 1, ink);
                else if (isink(g, row - 1, col - 1))
                    pic.set(body + col, row + 1, pictures::shadow);
            }
        x = body + pictures::bodywidth(g);
        pic.set(x, 0, pictures::marker);
    }
    return pic;
}

// ---- Background ----------------------------------------------------------

constexpr int backgroundw = 320;
constexpr int backgroundh = 240;

// A small fixed pseudo-random sequence (xorshift), the same on every host.
struct randoms {
    uint32_t state;
    uint32_t next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    double unit() { return next() / 4294967296.0; }  // [0, 1)
};

// Smooth value noise in [0, 1): a hashed lattice, interpolated.
double lattice(int x, int y, uint32_t seed) {
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return (h ^ (h >> 16)) / 4294967296.0;
}

double valuenoise(double x, double y, uint32_t seed) {
    const int x0 = int(std::floor(x));
    const int y0 = int(std::floor(y));
    const double fx = x - x0, fy = y - y0;
    const double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    const double top = lattice(x0, y0, seed) * (1 - sx) + lattice(x0 + 1, y0, seed) * sx;
    const double bottom = lattice(x0, y0 + 1, seed) * (1 - sx) + lattice(x0 + 1, y0 + 1, seed) * sx;
    return top * (1 - sy) + bottom * sy;
}

double clouds(double x, double y, uint32_t seed) {
    double sum = 0, amplitude = 0.5, scale = 1.0 / 48;
    for (int octave = 0; octave < 5; octave++) {
        sum += amplitude * valuenoise(x * scale, y * scale, seed + octave);
        amplitude /= 2;
        scale *= 2;
    }
    return sum / 0.96875;
}

struct colour {
    double r, g, b;
};

// A faint nebula: soft glows of colour, broken up by cloud noise.
struct glow {
    double x, y, radius;
    colour tint;
};
constexpr glow glows[] = {
    {70, 70, 95, {34, 10, 46}},    // violet, upper left
    {215, 115, 85, {6, 24, 40}},   // teal, middle right
    {130, 185, 70, {26, 8, 30}},   // faint magenta, lower middle
};

// The planet in the lower right corner, lit from the upper left.
constexpr double planetx = 302, planety = 268, planetr = 88;

colour planetcolour(double x, double y) {
    const double dx = (x - planetx) / planetr, dy = (y - planety) / planetr;
    const double d2 = dx * dx + dy * dy;
    if (d2 > 1)
        return {-1, -1, -1};
    const double dz = std::sqrt(1 - d2);
    // Light from the upper left and a little from the front.
    const double lx = -0.62, ly = -0.55, lz = 0.56;
    const double light = std::max(0.0, dx * lx + dy * ly + dz * lz);
    // Bands across the planet, slightly wavy.
    const double band = 0.5 + 0.5 * std::sin(dy * 17 + 1.6 * clouds(x * 2, y * 6, 91) * 3);
    const colour base{58 + 34 * band, 38 + 18 * band, 32 + 8 * band};
    const double shade = 0.08 + 0.92 * std::pow(light, 1.2);
    return {base.r * shade, base.g * shade, base.b * shade};
}

picture backgroundpicture() {
    std::vector<colour> sky(size_t(backgroundw) * backgroundh);
    for (int y = 0; y < backgroundh; y++)
        for (int x = 0; x < backgroundw; x++) {
            const double t = double(y) / (backgroundh - 1);
            colour c{4 + 3 * t, 5 + 2 * t, 16 - 4 * t};
            const double n = clouds(x, y, 7);
            for (const glow &g : glows) {
                const double d = std::hypot(x - g.x, y - g.y) / g.radius;
                const double k = std::exp(-d * d) * std::pow(n, 1.6) * 1.9;
                c.r += g.tint.r * k;
                c.g += g.tint.g * k;
                c.b += g.tint.b * k;
            }
            sky[size_t(y) * backgroundw + x] = c;
        }

    // Stars: many faint ones, fewer bright ones, a handful with a glint.
    randoms rnd{0x5eed1234u};
    auto add = [&](int x, int y, colour c, double k) {
        if (x < 0 || y < 0 || x >= backgroundw || y >= backgroundh)
            return;
        colour &p = sky[size_t(y) * backgroundw + x];
        p.r += c.r * k;
        p.g += c.g * k;
        p.b += c.b * k;
    };
    for (int i = 0; i < 420; i++) {
        const int x = int(rnd.unit() * backgroundw);
        const int y = int(rnd.unit() * backgroundh);
        const double u = rnd.unit();
        const double bright = 40 + 150 * u * u * u;
        const double hue = rnd.unit();
        const colour c = hue < 0.2   ? colour{1.0, 0.85, 0.7}   // warm
                         : hue < 0.5 ? colour{0.75, 0.85, 1.0}  // blue-white
                                     : colour{1.0, 1.0, 1.0};
        add(x, y, c, bright);
        if (bright > 120) {  // a bright star spills into its neighbours
            for (int d = -1; d <= 1; d += 2) {
                add(x + d, y, c, bright * 0.3);
                add(x, y + d, c, bright * 0.3);
            }
        }
    }
    constexpr struct {
        int x, y;
    } glints[] = {{286, 38}, {38, 150}, {228, 172}, {14, 44}};
    for (const auto &g : glints) {
        const colour c{0.85, 0.9, 1.0};
        add(g.x, g.y, c, 255);
        for (int d = 1; d <= 3; d++) {
            const double k = 180.0 / (d * d + 0.5);
            add(g.x + d, g.y, c, k);
            add(g.x - d, g.y, c, k);
            add(g.x, g.y + d, c, k);
            add(g.x, g.y - d, c, k);
        }
    }

    picture pic(backgroundw, backgroundh, {0, 0, 0});
    for (int y = 0; y < backgroundh; y++)
        for (int x = 0; x < backgroundw; x++) {
            colour c = sky[size_t(y) * backgroundw + x];
            // The planet hides the stars behind it, its edge blended over
            // one pixel; a thin haze rims it.
            const double px = x + 0.5 - planetx, py = y + 0.5 - planety;
            const double d = std::hypot(px, py) / planetr;
            if (d < 1.08) {
                const double k = (1.08 - d) / 0.08;
                c.r += 20 * k * k;
                c.g += 34 * k * k;
                c.b += 60 * k * k;
            }
            const double cover = std::clamp((1 - d) * planetr + 0.5, 0.0, 1.0);
            if (cover > 0) {
                const double in = std::min(1.0, (1 - 0.5 / planetr) / d);  // onto the disc
                const colour p = planetcolour(planetx + px * in, planety + py * in);
                c.r = c.r * (1 - cover) + p.r * cover;
                c.g = c.g * (1 - cover) + p.g * cover;
                c.b = c.b * (1 - cover) + p.b * cover;
            }
            auto byte = [](double v) { return uint8_t(std::clamp(std::lround(v), 0L, 255L)); };
            pic.set(x, y, {byte(c.r), byte(c.g), byte(c.b)});
        }
    return pic;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR (the run-time folder zarizezoz_files)\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    if (!makedir(dir) || !makedir(dir + "/fonts") || !makedir(dir + "/images"))
        return 1;
    for (const pictures::fontpicture &f : pictures::fontpictures)
        if (!writepng(dir + "/fonts/" + f.file, fontpicture(f.ink)))
            return 1;
    if (!writepng(dir + "/images/background.png", backgroundpicture()))
        return 1;
    return 0;
}
