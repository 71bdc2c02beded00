// Draws the six faces of the editor's sky box: a sky that fades from a hazy horizon
// to a deep zenith with a soft sun and thin clouds, over a dark ground. The faces
// are written as 256 x 256 JPEG files, named as the sky box reads them, into the
// folder given as the only argument.
//
// Directions follow the usual cube-map layout with "up" at +Y (posy is the zenith):
// the sky box turns its lookup over for the framework's scene, where +Y points down
// on screen, so faces in the common layout show the sky above.

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QString>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdint>

namespace {

struct TVec {
  double X, Y, Z;
};

TVec Normalised(TVec A) {
  const double L = std::sqrt(A.X * A.X + A.Y * A.Y + A.Z * A.Z);
  return {A.X / L, A.Y / L, A.Z / L};
}

double Mix(double A, double B, double T) { return A + (B - A) * T; }

double Hash(int AX, int AY) {
  std::uint32_t H = static_cast<std::uint32_t>(AX) * 374761393u + static_cast<std::uint32_t>(AY) * 668265263u;
  H = (H ^ (H >> 13)) * 1274126177u;
  return static_cast<double>((H ^ (H >> 16)) & 0xffffu) / 65535.0;
}

double ValueNoise(double AX, double AY) {
  const int X0 = static_cast<int>(std::floor(AX));
  const int Y0 = static_cast<int>(std::floor(AY));
  const double FX = AX - X0, FY = AY - Y0;
  const double SX = FX * FX * (3 - 2 * FX), SY = FY * FY * (3 - 2 * FY);
  return Mix(Mix(Hash(X0, Y0), Hash(X0 + 1, Y0), SX), Mix(Hash(X0, Y0 + 1), Hash(X0 + 1, Y0 + 1), SX), SY);
}

double Clouds(double AX, double AY) {
  double Sum = 0, Amplitude = 0.5, Frequency = 1;
  for (int Octave = 0; Octave < 5; ++Octave) {
    Sum += Amplitude * ValueNoise(AX * Frequency, AY * Frequency);
    Amplitude *= 0.5;
    Frequency *= 2.03;
  }
  return Sum;
}

std::array<double, 3> SkyColour(TVec ADir) {
  const TVec D = Normalised(ADir);
  const double Up = D.Y;
  const TVec Sun = Normalised({0.35, 0.45, 0.82});
  const double SunDot = std::max(0.0, D.X * Sun.X + D.Y * Sun.Y + D.Z * Sun.Z);
  std::array<double, 3> C{};
  if (Up >= 0) {
    const double T = std::pow(Up, 0.45);
    C = {Mix(0.78, 0.16, T), Mix(0.86, 0.36, T), Mix(0.95, 0.78, T)};
    if (Up > 0.02) {
      const double Scale = 1.6 / (Up + 0.15);
      const double Cover = std::clamp((Clouds(D.X * Scale + 7.3, D.Z * Scale - 2.1) - 0.52) * 3.0, 0.0, 1.0);
      const double Fade = std::min(1.0, Up * 6.0);
      for (double& Channel : C) Channel = Mix(Channel, 0.97, Cover * Fade * 0.85);
    }
    const double Glow = std::pow(SunDot, 48.0) * 0.6 + std::pow(SunDot, 900.0) * 1.2;
    C = {C[0] + Glow, C[1] + Glow * 0.92, C[2] + Glow * 0.7};
  } else {
    const double T = std::pow(-Up, 0.35);
    C = {Mix(0.52, 0.16, T), Mix(0.52, 0.14, T), Mix(0.48, 0.11, T)};
  }
  for (double& Channel : C) Channel = std::clamp(Channel, 0.0, 1.0);
  return C;
}

TVec FaceDirection(int AFace, double S, double T) {
  switch (AFace) {
  case 0: return {1, -T, -S};  // posx
  case 1: return {-1, -T, S};  // negx
  case 2: return {S, 1, T};    // posy
  case 3: return {S, -1, -T};  // negy
  case 4: return {S, -T, 1};   // posz
  default: return {-S, -T, -1}; // negz
  }
}

} // namespace

int main(int argc, char** argv) {
  QCoreApplication Application(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 2;
  }
  const QString Folder = QString::fromLocal8Bit(argv[1]);
  if (!QDir().mkpath(Folder)) {
    std::fprintf(stderr, "cannot create %s\n", argv[1]);
    return 1;
  }
  constexpr int Side = 256;
  const char* const Names[6] = {"posx", "negx", "posy", "negy", "posz", "negz"};
  for (int Face = 0; Face < 6; ++Face) {
    QImage Image(Side, Side, QImage::Format_RGB32);
    for (int Y = 0; Y < Side; ++Y) {
      auto* Row = reinterpret_cast<QRgb*>(Image.scanLine(Y));
      for (int X = 0; X < Side; ++X) {
        const double S = 2.0 * (X + 0.5) / Side - 1.0;
        const double T = 2.0 * (Y + 0.5) / Side - 1.0;
        const auto C = SkyColour(FaceDirection(Face, S, T));
        Row[X] = qRgb(int(C[0] * 255 + 0.5), int(C[1] * 255 + 0.5), int(C[2] * 255 + 0.5));
      }
    }
    const QString Path = Folder + u'/' + QString::fromLatin1(Names[Face]) + QStringLiteral(".jpg");
    if (!Image.save(Path, "JPEG", 90)) {
      std::fprintf(stderr, "cannot write %s\n", qPrintable(Path));
      return 1;
    }
  }
  return 0;
}
