// kvlog track: the position records as a GPX or KML track, each point with
// the strongest active pilot of the searcher records before it.
#include "analyzer/kv_cell.h"
#include "log/kvlog_cmd.h"

namespace {

// The namespace of kv's own GPX extension elements.
constexpr const char* kKvNamespace = "urn:kv:kvlog:1";

// KML point colours (aabbggrr) by the pilot's energy in dB; docs/kvlog.md.
struct energy_band {
  int from_db;  // this band holds energies >= from_db
  const char* colour;
};
constexpr energy_band kBands[] = {
    {-6, "ff00c000"},      // green
    {-9, "ff00ffa0"},      // yellow-green
    {-12, "ff00ffff"},     // yellow
    {-15, "ff0080ff"},     // orange
    {-32768, "ff0000ff"},  // red
};
constexpr int kBandCount = sizeof kBands / sizeof kBands[0];
constexpr const char* kNoPilotColour = "ff808080";  // grey

// Walks kBands from strongest to weakest and takes the first threshold reached, so the table has
// to stay in descending order. For -10 dB, -6 and -9 fail and -12 matches, giving index 2. The
// last threshold is the lowest int16_t value, so some entry matches whatever the input.
int band_of(int16_t energy_db) {
  for (int i = 0; i < kBandCount; ++i) {
    if (energy_db >= kBands[i].from_db) return i;
  }
  return kBandCount - 1;
}

struct track_point {
  log_position pos;
  // With zero here both writers leave the time element out.
  uint64_t when;
  // pn and energy_db mean something only while this is true; otherwise they stay 0 and are not
  // written.
  bool pilot;
  uint16_t pn;
  int16_t energy_db;
};

void iso_time(kvlog_out& out, uint64_t stamp) {
  // log_time_text writes 23 characters and a NUL, down to milliseconds, for example
  // 2001-02-03T04:05:06.789; the Z follows it.
  char t[kLogTimeChars + 1];
  log_time_text(stamp, 'T', t);
  out.str(t).ch('Z');
}

void gpx_point(const track_point& t, bool cells, kvlog_out& out) {
  out.str("<trkpt lat=\"").fixed(t.pos.lat, 6).str("\" lon=\"").fixed(t.pos.lon, 6).str("\">");
  if (t.when) {
    out.str("<time>");
    iso_time(out, t.when);
    out.str("</time>");
  }
  out.str("<extensions><kv:speed_kmh>").fixed(t.pos.speed_kmh, 1).str("</kv:speed_kmh>");
  // Etak positions carry heading -1, so the element is dropped for them; 0 is a real heading and
  // is kept.
  if (t.pos.heading >= 0) out.str("<kv:heading>").num(t.pos.heading).str("</kv:heading>");
  if (t.pilot) {
    out.str("<kv:pn>").unum(t.pn).str("</kv:pn>");
    if (cells) out.str("<kv:cell>").xml(kv_cell_lookup(t.pn).name).str("</kv:cell>");
    out.str("<kv:energy_db>").num(t.energy_db).str("</kv:energy_db>");
  }
  out.str("</extensions></trkpt>\n");
}

// Leaves the value and Data elements open: the caller writes the value and then both closing tags.
void kml_data(kvlog_out& out, const char* name) {
  out.str("<Data name=\"").str(name).str("\"><value>");
}

void kml_point(const track_point& t, bool cells, kvlog_out& out) {
  out.str("<Placemark>");
  if (t.when) {
    out.str("<TimeStamp><when>");
    iso_time(out, t.when);
    out.str("</when></TimeStamp>");
  }
  out.str("<styleUrl>#");
  if (t.pilot) {
    // The number has to match the ids e0 to e4 of the styles that kvlog_track writes at the top of
    // the document.
    out.ch('e').num(band_of(t.energy_db));
  } else {
    out.str("none");
  }
  out.str("</styleUrl><ExtendedData>");
  kml_data(out, "speed_kmh");
  out.fixed(t.pos.speed_kmh, 1).str("</value></Data>");
  if (t.pos.heading >= 0) {
    kml_data(out, "heading");
    out.num(t.pos.heading).str("</value></Data>");
  }
  if (t.pilot) {
    kml_data(out, "pn");
    out.unum(t.pn).str("</value></Data>");
    if (cells) {
      kml_data(out, "cell");
      out.xml(kv_cell_lookup(t.pn).name).str("</value></Data>");
    }
    kml_data(out, "energy_db");
    out.num(t.energy_db).str("</value></Data>");
  }
  // KML wants longitude before latitude, the reverse of the order in gpx_point.
  out.str("</ExtendedData><Point><coordinates>").fixed(t.pos.lon, 6).ch(',');
  out.fixed(t.pos.lat, 6).str(",0</coordinates></Point></Placemark>\n");
}

// The line through the points, in pieces of a bounded number of points so
// that memory does not grow with the track; each piece starts where the last
// one ended.
class kml_line {
 public:
  explicit kml_line(kvlog_out& out) : out_(out) {}
  void add(double lat, double lon) {
    // The buffer is emptied only when another point arrives, which keeps the index in range: point
    // 1001 writes out the first 1000, point 1000 moves to slot 0 and the new one goes into slot 1.
    if (n_ == kPoints) flush();
    lat_[n_] = lat;
    lon_[n_] = lon;
    ++n_;
  }
  void flush() {
    // One point draws no line, so a track with a single position gets no LineString.
    if (n_ >= 2) {
      out_.str("<Placemark><name>track</name><styleUrl>#line</styleUrl><LineString>");
      out_.str("<coordinates>");
      for (int i = 0; i < n_; ++i) {
        if (i) out_.ch(' ');
        out_.fixed(lon_[i], 6).ch(',').fixed(lat_[i], 6).str(",0");
      }
      out_.str("</coordinates></LineString></Placemark>\n");
    }
    // The guard keeps an empty track from reading index -1.
    if (n_ > 0) {
      lat_[0] = lat_[n_ - 1];
      lon_[0] = lon_[n_ - 1];
      n_ = 1;
    }
  }

 private:
  static constexpr int kPoints = 1000;
  kvlog_out& out_;
  double lat_[kPoints], lon_[kPoints];
  int n_ = 0;
};

}  // namespace

int kvlog_track(const kvlog_options& opt, kvlog_walk& walk, const std::string& name,
                kvlog_out& out) {
  const bool gpx = opt.format == "gpx";
  out.str("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
  if (gpx) {
    out.str("<gpx version=\"1.1\" creator=\"kvlog\" xmlns=\"http://www.topografix.com/GPX/1/1\"");
    out.str(" xmlns:kv=\"").str(kKvNamespace).str("\">\n<trk><name>").xml(name);
    out.str("</name><trkseg>\n");
  } else {
    out.str("<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document><name>").xml(name);
    out.str("</name>\n");
    for (int i = 0; i < kBandCount; ++i) {
      out.str("<Style id=\"e").num(i).str("\"><IconStyle><color>").str(kBands[i].colour);
      out.str("</color></IconStyle></Style>\n");
    }
    out.str("<Style id=\"none\"><IconStyle><color>").str(kNoPilotColour);
    out.str("</color></IconStyle></Style>\n");
    out.str("<Style id=\"line\"><LineStyle><color>ffff0000</color><width>2</width></LineStyle>");
    out.str("</Style>\n");
  }
  // The line buffer is large; it lives only for KML.
  std::unique_ptr<kml_line> line = gpx ? nullptr : std::make_unique<kml_line>(out);
  log_pilot_tracker pilots;
  log_packet p;
  kvlog_decoded d;
  while (walk.next(p)) {
    const int bit = p.bit();
    // Other kinds are dropped by their bit, before the cost of decoding them.
    if (bit != kLogBitSearcher && bit != kLogBitGps && bit != kLogBitEtak) continue;
    kvlog_decode(p, d);
    if (d.what == kvlog_decoded::kind::searcher) {
      pilots.take(d.srch.pilot, d.energy_db);
      continue;
    }
    // The bit only selects candidates; what the decoder made of the record decides whether there
    // is a point.
    if (d.what != kvlog_decoded::kind::position) continue;
    track_point t{d.pos, walk.when(), false, 0, 0};
    // strongest sets pn and energy_db only when it finds a pilot that is active and not stale;
    // otherwise the zeros above stand.
    t.pilot = pilots.strongest(t.pn, t.energy_db);
    if (gpx) {
      gpx_point(t, opt.cells, out);
    } else {
      kml_point(t, opt.cells, out);
      line->add(t.pos.lat, t.pos.lon);
    }
  }
  if (gpx) {
    out.str("</trkseg></trk>\n</gpx>\n");
  } else {
    // Writes the points still in the buffer, so it has to come before the Document element is
    // closed.
    line->flush();
    out.str("</Document></kml>\n");
  }
  // The closing tags are already out, so a damaged log still gives a complete document with the
  // points that were read; only the return value tells the difference.
  return walk.finish() ? kKvlogOk : kKvlogDamaged;
}
