// Makes the game's pictures and sounds: a wooden table, a felt board, a card for the score panels,
// the click of a disc and a calm music loop that repeats without a seam.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>
#include <Engine/Audio/Wave.hpp>
#include <Engine/Image/Image.hpp>
#include <Platform/Media/AudioFiles.hpp>

using namespace tvl;

namespace
{
	constexpr double Pi = 3.14159265358979323846;
	constexpr uint32 Rate = 44100;

	// Deterministic lattice noise in 0..1.
	double Hash(int32 x, int32 y, uint32 seed)
	{
		uint32 h = uint32(x) * 374761393u + uint32(y) * 668265263u + seed * 2246822519u;
		h = (h ^ (h >> 13)) * 1274126177u;
		return ((h ^ (h >> 16)) & 0xFFFFFF) / double(0xFFFFFF);
	}

	double ValueNoise(double x, double y, uint32 seed)
	{
		const int32 ix = int32(std::floor(x)), iy = int32(std::floor(y));
		const double fx = x - ix, fy = y - iy;
		const double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
		const double a = Hash(ix, iy, seed), b = Hash(ix + 1, iy, seed);
		const double c = Hash(ix, iy + 1, seed), d = Hash(ix + 1, iy + 1, seed);
		return (a + (b - a) * sx) + ((c + (d - c) * sx) - (a + (b - a) * sx)) * sy;
	}

	double Fbm(double x, double y, uint32 seed, int octaves = 4)
	{
		double sum = 0, amplitude = 0.5, norm = 0;
		for (int i = 0; i < octaves; ++i)
		{
			sum += amplitude * ValueNoise(x, y, seed + i);
			norm += amplitude;
			x *= 2.03, y *= 2.03, amplitude *= 0.5;
		}
		return sum / norm;
	}

	uint8 Byte(double v)
	{
		return uint8(std::clamp(std::lround(v), 0L, 255L));
	}

	Color Mix(const std::array<double, 3>& a, const std::array<double, 3>& b, double t, double scale = 1.0)
	{
		return Color(Byte((a[0] + (b[0] - a[0]) * t) * scale), Byte((a[1] + (b[1] - a[1]) * t) * scale), Byte((a[2] + (b[2] - a[2]) * t) * scale));
	}

	// Dark planks of wood, darker towards the edges so the board and the panels stand out.
	Image Table()
	{
		constexpr int W = 1024, H = 640, Plank = 128;
		Image image(W, H);
		for (int y = 0; y < H; ++y)
			for (int x = 0; x < W; ++x)
			{
				const int plank = y / Plank;
				const double shift = Hash(plank, 7, 11) * 900;
				const double warp = 22 * Fbm((x + shift) / 260.0, y / 60.0, 3);
				const double rings = 0.5 + 0.5 * std::sin((y + warp) * 0.21 + 5 * Fbm((x + shift) / 120.0, y / 30.0, 5));
				const double fibre = Fbm((x + shift) / 40.0, y / 2.5, 9, 3);
				double t = 0.55 * rings + 0.45 * fibre;
				t = std::clamp(t * (0.85 + 0.3 * Hash(plank, 3, 17)), 0.0, 1.0);
				const double dx = (x - W / 2.0) / (W / 2.0), dy = (y - H / 2.0) / (H / 2.0);
				double shade = 1.0 - 0.35 * (dx * dx + dy * dy) / 2.0;
				const int inPlank = y % Plank;
				if (inPlank < 2)
					shade *= 0.55;  // the seam between planks
				else if (inPlank < 4)
					shade *= 1.08;
				image[y][x] = Mix({ 58, 34, 20 }, { 112, 70, 40 }, t, shade);
			}
		return image;
	}

	// Green felt with a fine weave, a little lighter in the middle.
	Image Felt()
	{
		constexpr int S = 560;
		Image image(S, S);
		for (int y = 0; y < S; ++y)
			for (int x = 0; x < S; ++x)
			{
				const double weave = 0.6 * Hash(x, y, 21) + 0.4 * Fbm(x / 3.0, y / 3.0, 23, 2);
				const double cloud = Fbm(x / 90.0, y / 90.0, 29);
				const double dx = (x - S / 2.0) / S, dy = (y - S / 2.0) / S;
				const double light = 1.06 - 0.35 * (dx * dx + dy * dy);
				image[y][x] = Mix({ 8, 96, 56 }, { 24, 128, 76 }, 0.35 * weave + 0.65 * cloud, light);
			}
		return image;
	}

	// A pale card with a thin inked line inside its edge.
	Image Card()
	{
		constexpr int W = 200, H = 160;
		Image image(W, H);
		for (int y = 0; y < H; ++y)
			for (int x = 0; x < W; ++x)
			{
				const double grain = 0.5 * Hash(x, y, 41) + 0.5 * Fbm(x / 25.0, y / 25.0, 43);
				Color c = Mix({ 236, 226, 200 }, { 250, 245, 230 }, grain * 0.7 + 0.3 * (1.0 - double(y) / H));
				const bool line = ((x == 7 || x == W - 8) && y >= 7 && y <= H - 8) || ((y == 7 || y == H - 8) && x >= 7 && x <= W - 8);
				if (line)
					c = Color(176, 150, 110);
				image[y][x] = c;
			}
		return image;
	}

	// A short plastic click: a noise tick over two quickly damped tones, peaking at -6 dBFS.
	Wave Click()
	{
		const std::size_t frames = Rate * 12 / 100;
		std::vector<double> s(frames);
		double lowpass = 0, peak = 0;
		uint32 noise = 12345;
		for (std::size_t i = 0; i < frames; ++i)
		{
			const double t = double(i) / Rate;
			noise = noise * 1664525u + 1013904223u;
			lowpass += 0.35 * ((noise >> 8) / double(1 << 24) * 2 - 1 - lowpass);
			const double attack = std::min(1.0, t / 0.0005);
			s[i] = attack * (0.7 * lowpass * std::exp(-t / 0.003) + 0.5 * std::sin(2 * Pi * 2300 * t) * std::exp(-t / 0.012)
							+ 0.6 * std::sin(2 * Pi * 780 * t) * std::exp(-t / 0.03));
			peak = std::max(peak, std::abs(s[i]));
		}
		Wave wave(frames, Rate);
		for (std::size_t i = 0; i < frames; ++i)
		{
			const int16 v = ClampToSample(s[i] / peak * 0.5 * 32767);
			wave[i] = WaveSample{ v, v };
		}
		return wave;
	}

	// Music rendered into a circular buffer: what rings past the end sounds again at the start, so the loop has no seam.
	class LoopMix
	{
	public:
		explicit LoopMix(std::size_t frames) : left(frames), right(frames) {}

		void add(std::size_t frame, double l, double r)
		{
			const std::size_t i = frame % left.size();
			left[i] += l, right[i] += r;
		}

		// A soft electric piano: a sine carrier with a decaying sine modulator.
		void piano(double start, double freq, double gain, double pan)
		{
			const std::size_t begin = std::size_t(std::llround(start * Rate));
			const std::size_t length = std::size_t(2.4 * Rate);
			for (std::size_t i = 0; i < length; ++i)
			{
				const double t = double(i) / Rate;
				const double index = 1.6 * std::exp(-t * 5.0);
				const double env = std::min(1.0, t / 0.006) * std::exp(-t * 1.6) * std::min(1.0, (length - i) / 2000.0);
				const double v = gain * env * std::sin(2 * Pi * freq * t + index * std::sin(2 * Pi * freq * t));
				add(begin + i, v * (1 - pan), v * (1 + pan));
			}
		}

		// A warm pad: two slightly detuned voices, one each side, slow in and out.
		void pad(double start, double length, double freq, double gain)
		{
			const std::size_t begin = std::size_t(std::llround(start * Rate));
			const double release = 1.2;
			const std::size_t frames = std::size_t((length + release) * Rate);
			for (std::size_t i = 0; i < frames; ++i)
			{
				const double t = double(i) / Rate;
				double env = std::min(1.0, t / 0.9);
				if (t > length)
					env *= std::max(0.0, 1.0 - (t - length) / release);
				const double a = std::sin(2 * Pi * freq * 0.9985 * t) + 0.18 * std::sin(4 * Pi * freq * 0.9985 * t);
				const double b = std::sin(2 * Pi * freq * 1.0015 * t + 1.0) + 0.18 * std::sin(4 * Pi * freq * 1.0015 * t);
				add(begin + i, gain * env * a, gain * env * b);
			}
		}

		void bass(double start, double freq, double gain)
		{
			const std::size_t begin = std::size_t(std::llround(start * Rate));
			const std::size_t frames = std::size_t(1.6 * Rate);
			for (std::size_t i = 0; i < frames; ++i)
			{
				const double t = double(i) / Rate;
				const double env = std::min(1.0, t / 0.01) * std::exp(-t * 1.8) * std::min(1.0, (frames - i) / 2000.0);
				const double v = gain * env * (std::sin(2 * Pi * freq * t) + 0.25 * std::sin(4 * Pi * freq * t));
				add(begin + i, v, v);
			}
		}

		// Two crossed echoes, also circular.
		void echo()
		{
			const std::vector<double> l = left, r = right;
			const std::size_t n = l.size();
			for (const auto& [delay, gain] : { std::pair{ 0.3, 0.22 }, std::pair{ 0.6, 0.12 }, std::pair{ 0.9, 0.06 } })
			{
				const std::size_t d = std::size_t(delay * Rate);
				for (std::size_t i = 0; i < n; ++i)
				{
					left[(i + d) % n] += gain * r[i];
					right[(i + d) % n] += gain * l[i];
				}
			}
		}

		Wave wave() const
		{
			double peak = 1e-9;
			for (std::size_t i = 0; i < left.size(); ++i)
				peak = std::max({ peak, std::abs(left[i]), std::abs(right[i]) });
			Wave w(left.size(), Rate);
			const double scale = 0.7 * 32767 / peak;
			for (std::size_t i = 0; i < left.size(); ++i)
				w[i] = WaveSample{ ClampToSample(left[i] * scale), ClampToSample(right[i] * scale) };
			return w;
		}

		std::vector<double> left, right;
	};

	double Note(int midi)
	{
		return 440.0 * std::pow(2.0, (midi - 69) / 12.0);
	}

	// Ten bars at 75 beats a minute: 32 s in D major.
	Wave Music()
	{
		constexpr double Beat = 0.8, Bar = 4 * Beat;
		// Root (for the bass) and four chord tones (for the pad and the arpeggio), as MIDI notes.
		const std::array<std::array<int, 5>, 10> chords{ {
			{ 38, 62, 66, 69, 73 },  // Dmaj7
			{ 35, 59, 62, 66, 69 },  // Bm7
			{ 43, 62, 67, 71, 74 },  // Gmaj7
			{ 45, 61, 64, 67, 69 },  // A7
			{ 38, 62, 66, 69, 73 },  // Dmaj7
			{ 42, 61, 66, 69, 73 },  // F#m7
			{ 40, 62, 64, 67, 71 },  // Em7
			{ 45, 61, 64, 67, 71 },  // A9
			{ 43, 62, 66, 67, 71 },  // Gmaj7
			{ 45, 62, 64, 69, 71 },  // Asus
		} };
		const int pattern[8] = { 1, 2, 3, 4, 3, 2, 4, 3 };
		LoopMix mix(std::size_t(chords.size() * Bar * Rate));
		for (std::size_t bar = 0; bar < chords.size(); ++bar)
		{
			const auto& c = chords[bar];
			const double at = bar * Bar;
			mix.bass(at, Note(c[0]), 0.30);
			mix.bass(at + 2 * Beat, Note(c[0] + (bar % 2 ? 7 : 0)), 0.22);
			for (int k = 1; k < 5; ++k)
				mix.pad(at, Bar, Note(c[k] - 12), 0.035);
			for (int step = 0; step < 8; ++step)
			{
				const int note = c[pattern[step]] + (step >= 6 && bar % 2 ? 12 : 0);
				const double gain = 0.09 * (step % 2 ? 0.75 : 1.0) * (0.9 + 0.2 * Hash(int32(bar), step, 77));
				mix.piano(at + step * Beat / 2, Note(note), gain, step % 2 ? 0.25 : -0.25);
			}
		}
		mix.echo();
		return mix.wave();
	}

	bool Save(const Image& image, const std::string& path)
	{
		if (image.save(Unicode::FromUTF8(path)))
			return true;
		std::fprintf(stderr, "cannot write %s\n", path.c_str());
		return false;
	}
}

int main(int argc, char** argv)
{
	if (argc != 2)
	{
		std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
		return 2;
	}
	const std::string folder = argv[1];
	bool ok = Save(Table(), folder + "/back.jpg") && Save(Felt(), folder + "/board.png") && Save(Card(), folder + "/score.png");
	if (ok && !Click().save(Unicode::FromUTF8(folder + "/reverse.wav")))
	{
		std::fprintf(stderr, "cannot write reverse.wav\n");
		ok = false;
	}
	if (ok)
	{
		const Wave music = Music();
		// 160 kbps; the encoder's delay and padding go into the stream's info tag, so a gapless decoder loops it exactly.
		if (platform::media::EncodeAudioFile(folder + "/chess.mp3", platform::media::AudioContainer::MP3, reinterpret_cast<const int16*>(music.data()),
				music.size(), Rate, 160000) != platform::media::AudioError::None)
		{
			std::fprintf(stderr, "cannot write chess.mp3\n");
			ok = false;
		}
	}
	return ok ? 0 : 1;
}
